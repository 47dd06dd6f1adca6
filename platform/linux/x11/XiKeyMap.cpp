#include "platform/linux/x11/XiKeyMap.hpp"

#include "platform/Keys.hpp"

#include <X11/keysym.h>
#include <utility>

namespace zenmirl::platform::linux_ {

std::optional<ModifierKey> modifierForKeysym(unsigned long keysym) {
    switch (keysym) {
    case XK_Control_L:
        return ModifierKey{59, ModifierFlag::control};
    case XK_Control_R:
        return ModifierKey{62, ModifierFlag::control};
    case XK_Alt_L:
    case XK_Meta_L:
        return ModifierKey{58, ModifierFlag::option};
    case XK_Alt_R:
    case XK_Meta_R:
    case XK_ISO_Level3_Shift:
        return ModifierKey{61, ModifierFlag::option};
    case XK_Super_L:
        return ModifierKey{55, ModifierFlag::command};
    case XK_Super_R:
        return ModifierKey{54, ModifierFlag::command};
    case XK_Shift_L:
        return ModifierKey{56, ModifierFlag::shift};
    case XK_Shift_R:
        return ModifierKey{60, ModifierFlag::shift};
    case XK_Caps_Lock:
        return ModifierKey{57, ModifierFlag::capsLock};
    default:
        return std::nullopt;
    }
}

namespace {

// The application's codes follow the physical layout of an ANSI keyboard, so they are listed here
// rather than derived.
constexpr std::pair<unsigned long, std::uint16_t> kKeyCodes[] = {
    {XK_a, 0},           {XK_s, 1},          {XK_d, 2},          {XK_f, 3},
    {XK_h, 4},           {XK_g, 5},          {XK_z, 6},          {XK_x, 7},
    {XK_c, 8},           {XK_v, 9},          {XK_b, 11},         {XK_q, 12},
    {XK_w, 13},          {XK_e, 14},         {XK_r, 15},         {XK_y, 16},
    {XK_t, 17},          {XK_1, 18},         {XK_2, 19},         {XK_3, 20},
    {XK_4, 21},          {XK_6, 22},         {XK_5, 23},         {XK_equal, 24},
    {XK_9, 25},          {XK_7, 26},         {XK_minus, 27},     {XK_8, 28},
    {XK_0, 29},          {XK_o, 31},         {XK_u, 32},         {XK_i, 34},
    {XK_p, 35},          {XK_Return, 36},    {XK_l, 37},         {XK_j, 38},
    {XK_k, 40},          {XK_n, 45},         {XK_m, 46},         {XK_Tab, 48},
    {XK_space, 49},      {XK_BackSpace, 51}, {XK_Escape, 53},    {XK_KP_Subtract, 78},
    {XK_KP_Add, 69},     {XK_KP_0, 82},      {XK_KP_Insert, 82}, {XK_plus, 24},
    {XK_underscore, 27}, {XK_Left, 123},     {XK_Right, 124},    {XK_Down, 125},
    {XK_Up, 126},        {XK_Delete, 117},   {XK_Home, 115},     {XK_End, 119},
    {XK_F10, 109},
};

} // namespace

std::optional<std::uint16_t> keyCodeForKeysym(unsigned long keysym) {
    if (keysym >= XK_A && keysym <= XK_Z)
        keysym += XK_a - XK_A;
    for (auto [sym, code] : kKeyCodes)
        if (sym == keysym)
            return code;
    return std::nullopt;
}

} // namespace zenmirl::platform::linux_
