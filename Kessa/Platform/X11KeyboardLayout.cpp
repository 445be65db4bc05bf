#include "Kessa/Platform/X11KeyboardLayout.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <mutex>

#include "KessaCore/Base/Log.h"
#include "KessaCore/Model/KeyPositions.h"

namespace kessa {
namespace {

// The keymap and its current group, as read at one moment.
struct Snapshot {
    xkb_keymap* keymap = nullptr;
    xkb_layout_index_t group = 0;

    Snapshot() = default;
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    ~Snapshot() {
        if (keymap) xkb_keymap_unref(keymap);
    }

    std::optional<std::string> character(std::uint16_t virtualCode) const {
        const std::optional<std::uint16_t> xKey = xKeyCode(virtualCode);
        if (!keymap || !xKey) return std::nullopt;
        const xkb_keycode_t keycode = *xKey;
        const xkb_layout_index_t groups = xkb_keymap_num_layouts_for_key(keymap, keycode);
        if (groups == 0) return std::nullopt;
        const xkb_keysym_t* syms = nullptr;
        // A key with fewer groups than the keymap wraps round, as the server does.
        const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, group % groups, 0, &syms);
        if (count != 1) return std::nullopt;
        // Dead keys and keys such as Shift or F1 have no character; control characters (Tab,
        // Backspace) would make an invisible label.
        const std::uint32_t scalar = xkb_keysym_to_utf32(syms[0]);
        if (scalar < 0x20 || scalar == 0x7F) return std::nullopt;
        char utf8[8] = {};
        if (xkb_keysym_to_utf8(syms[0], utf8, sizeof utf8) <= 1) return std::nullopt;
        return std::string(utf8);
    }
};

}  // namespace

struct X11KeyboardLayout::Connection {
    std::once_flag opened;
    xcb_connection_t* connection = nullptr;
    xkb_context* context = nullptr;
    std::int32_t device = -1;

    ~Connection() {
        if (context) xkb_context_unref(context);
        if (connection) xcb_disconnect(connection);
    }

    void open() {
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection) ||
            !xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                         XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                         nullptr, nullptr, nullptr, nullptr)) {
            log("Kessa could not read the keyboard layout of the X display");
            return;
        }
        context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        device = xkb_x11_get_core_keyboard_device_id(connection);
    }

    void read(Snapshot& snapshot) {
        std::call_once(opened, [this] { open(); });
        if (!context || device < 0) return;
        snapshot.keymap =
            xkb_x11_keymap_new_from_device(context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (!snapshot.keymap) return;
        if (xkb_state* state = xkb_x11_state_new_from_device(snapshot.keymap, connection, device)) {
            snapshot.group = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
            xkb_state_unref(state);
        }
    }
};

X11KeyboardLayout::X11KeyboardLayout() : x_(std::make_unique<Connection>()) {}
X11KeyboardLayout::~X11KeyboardLayout() = default;

std::optional<std::string> X11KeyboardLayout::character(std::uint16_t keyCode) const {
    Snapshot snapshot;
    x_->read(snapshot);
    return snapshot.character(keyCode);
}

std::optional<std::uint16_t> X11KeyboardLayout::keyCode(std::string_view character) const {
    Snapshot snapshot;
    x_->read(snapshot);
    return firstKeyCode(character, [&](std::uint16_t code) { return snapshot.character(code); });
}

}  // namespace kessa
