#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

// The window's heading sizes and the colours of text that asks for attention, in one place so that the
// parts of the window stay alike.
namespace zentrova::style {

// Heading sizes in pixels.
inline constexpr int kTitlePixels = 18;       // the window's name in its bar, a dialog's title
inline constexpr int kLargeTitlePixels = 20;  // the progress card that names the files it reads
inline constexpr int kSectionPixels = 13;     // a part of the sidebar, a group of export options
inline constexpr int kSubsectionPixels = 12;  // a part of the summary view

// Colours of text that asks for attention, as style sheets take them.
inline constexpr const char* kWarningColour = "#a15c00";  // what the user should know before going on
inline constexpr const char* kErrorColour = "#b3261e";    // what went wrong

// `font`, bold at `pixels`.
inline QFont headingFont(QFont font, int pixels) {
    font.setPixelSize(pixels);
    font.setBold(true);
    return font;
}

inline QLabel* headingLabel(const QString& text, int pixels) {
    auto* label = new QLabel(text);
    label->setFont(headingFont(label->font(), pixels));
    return label;
}

// The style sheet of a label whose text is in `colour`.
inline QString textColourStyle(const char* colour) {
    return QStringLiteral("color: ") + QLatin1String(colour) + QStringLiteral(";");
}

}  // namespace zentrova::style
