/*
 * Sets a label's font, then remeasures after each shrink, so the label must already have its final
 * size.
 */
#include "TextFit.h"

#include <QFont>
#include <QLabel>

namespace {

const double kSmallestPoints = 6;
const double kStepPoints = 0.5;

}  // namespace

void TextFit::Wrapped(QLabel* label, const QFont& font) {
    QFont f = font;
    label->setWordWrap(true);
    label->setFont(f);
    // A font sized in pixels reports -1 points, so it is never shrunk.
    while (label->heightForWidth(label->width()) > label->height() && f.pointSizeF() > kSmallestPoints) {
        f.setPointSizeF(f.pointSizeF() - kStepPoints);
        label->setFont(f);
    }
}
