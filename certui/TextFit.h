// TextFit: a label's text made to fit the label the form gives it.
#pragma once

class QFont;
class QLabel;

class TextFit {
public:
    // Wraps the label's text at word breaks in font, or in a smaller size
    // (half a point at a time, down to 6 points) until its lines fit the
    // label's height.
    static void Wrapped(QLabel* label, const QFont& font);
};
