#pragma once
// A push button that shows an icon left of its text on a white face, with
// a tool tip.
#include <QIcon>
#include <QPushButton>

class CHButton : public QPushButton {
    Q_OBJECT
public:
    explicit CHButton(QWidget* parent = nullptr);
    CHButton(const QString& text, QWidget* parent = nullptr);

    void SetIcon(const QIcon& icon);
    void SetIcon(int resourceId);  // an icon of the program's resources
    void SetTooltipText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
};
