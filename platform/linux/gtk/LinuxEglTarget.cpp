#include "platform/linux/gtk/LinuxEglTarget.hpp"

#include <cstring>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

namespace zenmirl::platform::linux_ {

std::unique_ptr<LinuxEglTarget> LinuxEglTarget::make() {
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
        return nullptr;
    EGLDisplay display =
        eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
        return nullptr;
    // The surfaceless platform has no window configurations; a context without any is what it wants.
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_ES3_BIT, EGL_NONE};
    EGLConfig config = EGL_NO_CONFIG_KHR;
    EGLint count = 0;
    bool usable =
        epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context") && eglBindAPI(EGL_OPENGL_ES_API);
    if (usable && !epoxy_has_egl_extension(display, "EGL_KHR_no_config_context"))
        usable = eglChooseConfig(display, configAttributes, &config, 1, &count) && count > 0;
    if (!usable) {
        eglTerminate(display);
        return nullptr;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        eglTerminate(display);
        return nullptr;
    }
    return std::unique_ptr<LinuxEglTarget>(new LinuxEglTarget(display, context));
}

LinuxEglTarget::~LinuxEglTarget() {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
    eglTerminate(display_);
}

OffscreenResult LinuxEglTarget::render(const GpuDraw& draw, int width, int height) {
    OffscreenResult result;
    result.status = OffscreenStatus::noTarget;
    if (width <= 0 || height <= 0 || !eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_))
        return result;
    GLuint target = 0;
    GLuint framebuffer = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        glViewport(0, 0, width, height);
        if (!gl_->draw(draw)) {
            result.status = OffscreenStatus::notEncoded;
        } else {
            glFinish();
            std::vector<std::uint8_t> bottomUp(static_cast<std::size_t>(width) * height * 4);
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
            if (glGetError() != GL_NO_ERROR) {
                result.status = OffscreenStatus::failed;
            } else {
                // GL's rows go upward from the bottom; an Image's go down from the top.
                result.image = Image{width, height, 1, std::vector<std::uint8_t>(bottomUp.size())};
                std::size_t row = static_cast<std::size_t>(width) * 4;
                for (int y = 0; y < height; ++y)
                    std::memcpy(result.image.pixels.data() + static_cast<std::size_t>(y) * row,
                                bottomUp.data() + static_cast<std::size_t>(height - 1 - y) * row, row);
                result.status = OffscreenStatus::completed;
            }
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &target);
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    return result;
}

} // namespace zenmirl::platform::linux_
