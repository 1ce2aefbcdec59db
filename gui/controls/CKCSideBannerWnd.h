#pragma once
// The gradient banner along the top of a dialog: title, subtitle and icon on
// a gradient between two colours. Attaching it makes room for it: the
// dialog grows by the banner's height and its other children move down by
// as much; afterwards it follows the dialog's width by itself.
#include <QColor>
#include <QIcon>
#include <QWidget>

class CKCSideBannerWnd : public QWidget {
    Q_OBJECT
public:
    explicit CKCSideBannerWnd(QWidget* parent = nullptr);

    // Makes the banner a child of `dialog` along its top edge.
    void Attach(QWidget* dialog);
    void SetTitle(const QString& title);
    void SetText(const QString& text);
    void SetIcon(const QIcon& icon);
    void SetColBkg(const QColor& first);
    void SetColBkg2(const QColor& second);
    void SetColors(const QColor& first, const QColor& second);

    QString GetTitle() const { return m_title; }
    QString GetText() const { return m_text; }
    QColor GetColBkg() const { return m_first; }
    QColor GetColBkg2() const { return m_second; }

    // Stretches the banner over the dialog's width again.
    void UpdateSize();
    int BannerHeight() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_title;
    QString m_text;
    QIcon m_icon;
    QColor m_first = QColor(82, 134, 159);
    QColor m_second = QColor(82, 159, 89);
};
