#include "platform/linux/gtk/LinuxGlDraw.hpp"

#include <epoxy/gl.h>
#include <stdexcept>

namespace zenmirl::platform::linux_ {

namespace {

// GTK 3 hands out a desktop core profile (3.2 or later) or, with GDK_GL=gles, GLES 3; the off-screen
// context is GLES 3. The shader text is written in what the two dialects share.
std::string prelude(bool es) {
    return es ? "#version 300 es\nprecision highp float;\nprecision highp int;\n" : "#version 150\n";
}

GLuint stage(GLenum kind, const std::string& text) {
    GLuint shader = glCreateShader(kind);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE)
        return shader;
    char log[2048] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    glDeleteShader(shader);
    throw std::runtime_error(log[0] ? log : "shader compilation failed");
}

} // namespace

unsigned LinuxGlDraw::compile(const ShaderSource& source, bool es) {
    GLuint vertex = stage(GL_VERTEX_SHADER, prelude(es) + source.vertex);
    GLuint fragment = 0;
    try {
        fragment = stage(GL_FRAGMENT_SHADER, prelude(es) + source.fragment);
    } catch (...) {
        glDeleteShader(vertex);
        throw;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE)
        return program;
    char log[2048] = {};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    glDeleteProgram(program);
    throw std::runtime_error(log[0] ? log : "shader linking failed");
}

bool LinuxGlDraw::hasTimerQuery(bool es) {
    if (es)
        return epoxy_has_gl_extension("GL_EXT_disjoint_timer_query");
    return epoxy_gl_version() >= 33 || epoxy_has_gl_extension("GL_ARB_timer_query");
}

unsigned LinuxGlDraw::program(const std::shared_ptr<GpuProgram>& program) {
    auto found = programs_.find(program.get());
    if (found != programs_.end())
        return found->second;
    auto* source = dynamic_cast<const LinuxGpuProgram*>(program.get());
    GLuint id = 0;
    if (source) {
        try {
            id = compile(source->source, es_);
        } catch (const std::runtime_error&) {
            id = 0;
        }
    }
    programs_[program.get()] = id;
    return id;
}

unsigned LinuxGlDraw::texture(const std::shared_ptr<GpuTexture>& texture) {
    if (texture_ && textureSource_.lock() == texture)
        return texture_;
    auto* source = dynamic_cast<const LinuxGpuTexture*>(texture.get());
    if (!source)
        return 0;
    if (!texture_)
        glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Rows from the top: texture row 0 is the picture's top, where the mesh's v = 0 samples.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, source->image.width, source->image.height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, source->image.pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    textureSource_ = texture;
    return texture_;
}

bool LinuxGlDraw::draw(const GpuDraw& draw) {
    while (glGetError() != GL_NO_ERROR) {
    }
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    GLuint id = draw.program ? program(draw.program) : 0;
    GLuint image = draw.texture ? texture(draw.texture) : 0;
    if (!id || !image)
        return false;
    if (!vertexArray_)
        glGenVertexArrays(1, &vertexArray_);
    glBindVertexArray(vertexArray_);
    glUseProgram(id);
    for (const GpuUniform& uniform : draw.uniforms) {
        GLint location = glGetUniformLocation(id, uniform.name.c_str());
        const float* v = uniform.values.data();
        switch (uniform.values.size()) {
        case 1:
            glUniform1fv(location, 1, v);
            break;
        case 2:
            glUniform2fv(location, 1, v);
            break;
        case 3:
            glUniform3fv(location, 1, v);
            break;
        case 4:
            glUniform4fv(location, 1, v);
            break;
        default:
            break;
        }
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, image);
    // Premultiplied colour in, premultiplied colour out; no sRGB conversion anywhere.
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDrawArrays(GL_TRIANGLES, 0, draw.vertexCount);
    glDisable(GL_BLEND);
    glBindVertexArray(0);
    glUseProgram(0);
    return glGetError() == GL_NO_ERROR;
}

} // namespace zenmirl::platform::linux_
