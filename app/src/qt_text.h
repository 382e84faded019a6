#pragma once

#include <QString>

#include <string_view>

namespace zentrova {

// Core texts are UTF-8 views, not terminated: Qt gets them with their length.
inline QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}  // namespace zentrova
