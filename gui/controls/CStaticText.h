#pragma once
// A label drawn on the dialog's white background, optionally bold and with
// a font height given in pixels (logical units).
#include <QLabel>

class CStaticText : public QLabel {
    Q_OBJECT
public:
    explicit CStaticText(const QString& text = QString(), QWidget* parent = nullptr);

    void SetBold(bool bold);
    void SetFontHeight(int pixels);
};
