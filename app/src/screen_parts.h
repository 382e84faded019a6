#pragma once

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include "heading_style.h"

// The small pieces the parts of the main screen share, so that the sidebar, the bars and the cards
// stay alike.
namespace zentrova::parts {

// A part of the sidebar: "Options:", "Calendars:".
inline QLabel* heading(const QString& text) {
    auto* label = style::headingLabel(text, style::kSectionPixels);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

inline QFrame* separator() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// `style` is the object name the screen's style sheet draws by: "primary", "outlined" or "secondary".
inline QPushButton* button(const QString& text, const char* style) {
    auto* b = new QPushButton(text);
    b->setObjectName(style);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Takes a control off the screen at once; it is deleted later because it may be the one whose signal is
// being handled.
inline void retire(QWidget* widget) {
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

}  // namespace zentrova::parts
