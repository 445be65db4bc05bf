#include "Kessa/Windows/SettingsTitles.h"

namespace kessa {

QString title(RecorderStyle style) {
    switch (style) {
        case RecorderStyle::classic:
            return QStringLiteral("Classic");
        case RecorderStyle::mini:
            return QStringLiteral("Mini");
        case RecorderStyle::none:
            return QStringLiteral("None");
    }
    return {};
}

}  // namespace kessa
