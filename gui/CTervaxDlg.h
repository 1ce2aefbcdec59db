#pragma once
// The main window: the grid of protected items and the commands on them.
// It can hide behind its notification-area icon and the hot key
// while the program goes on running.
#include "gui/CItemList.h"
#include "gui/controls/CBannerDialog.h"

#include <QUrl>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CGridCtrl;
class CHButton;
class CStaticText;
class DesktopShortcut;
class GlobalHotKey;
class IMainWindowHost;
class QFileDialog;
class QMenu;
class QSystemTrayIcon;

class CTervaxDlg : public CBannerDialog {
    Q_OBJECT
public:
    enum {
        IDD = 102,
        IDC_DROP_HINT = 1020,
        IDC_GRID = 1019,
        IDC_LOCK = 1003,
        IDC_UNLOCK = 1004,
        IDC_ADD_FOLDER = 1005,
        IDC_ADD_FILES = 1000,
        IDC_REMOVE = 1025,
        IDC_PREFERENCES = 1018,
        IDC_HELP = 1010,
        IDC_QUIT = 2,
    };
    enum MenuCommand {
        ID_OPEN = 32775,
        ID_HIDE = 32776,
        ID_LOAD_FOLDER = 32777,
        ID_LOAD_FILES = 32771,
        ID_CONTENTS = 1010,
        ID_WEB_SITE = 32778,
        ID_EXIT = 32773,
    };

    // What the window asks of the desktop; tests replace them so that
    // nothing waits for a person.
    struct Desktop {
        // Paths chosen in the open-file dialog (empty when cancelled).
        std::function<std::vector<std::string>(QWidget* parent)> pickFiles;
        // The chosen folder; none when cancelled, "" when it has no path.
        std::function<std::optional<std::string>(QWidget* parent)> pickFolder;
        std::function<void(const QUrl& url)> openUrl;
        // Registers the locked-item class with the shell.
        std::function<void(const std::string& command)> registerClass;
        // Whether the desktop shows a notification area at all.
        std::function<bool()> trayAvailable;
        // Grabs the global hot key; false when it cannot be had.
        bool grabHotKey = true;
        // Whether GNOME's custom shortcuts can be written here.
        std::function<bool()> gnomeShortcutAvailable;
        // Writes (on) or removes the hot key as a GNOME custom shortcut;
        // true when GNOME holds the key (on) or it is gone (off).
        std::function<bool(bool on, const std::string& hotKey)> gnomeShortcut;
    };

    explicit CTervaxDlg(IMainWindowHost& host, QWidget* parent = nullptr);
    ~CTervaxDlg() override;

    void SetDesktop(Desktop desktop);
    // The open-file dialog and the folder picker that Add files and Add
    // folder show when the desktop is not replaced.
    static std::unique_ptr<QFileDialog> MakeFilesPicker(QWidget* parent);
    static std::unique_ptr<QFileDialog> MakeFolderPicker(QWidget* parent);
    // The initialisation sequence: hot key, shell class, settings, grid,
    // tray icon, store, command line. Call once before showing the window.
    void Initialize();
    // Writes the list to the store (when the window goes away).
    bool SaveStore();

    app::CItemList& Items() { return *m_items; }
    CGridCtrl& Grid() { return *m_grid; }
    QMenu* TrayMenu() const { return m_trayMenu; }

    // Commands.
    void AddFiles();
    void AddFolder();
    void Preferences();
    void Help();
    void WebSite();
    void BringUp();
    // A later copy started without a path asks for the window.
    void ShowForLaterCopy();
    // What the hot key does: the open-file dialog, then the window.
    void HotKeyAction();
    // A line forwarded with "-hotkey" (the desktop ran the program for the
    // hot key) is the hot key's action, and nothing else of the line; false
    // for any other line.
    bool TakeHotKeyLine(const std::string& commandLine);
    void HideWindow();
    void ExitFromMenu();
    void OnCommand(int id);

    // Item list operations.
    int AddItem(const std::string& path) { return m_items->AddItem(path); }

    bool IsVisibleAllowed() const { return m_visibleAllowed; }
    bool HasTrayIcon() const { return m_tray != nullptr; }
    // Held for every program (a grab through Xwayland is not).
    bool HotKeyRegistered() const;
    // What the desktop does not offer, for Preferences; empty when all is
    // well.
    QString HotKeyNote() const;
    // Preferences offers to have GNOME hold the hot key: a GNOME session
    // (where, on Wayland, nothing else can hold it).
    bool GnomeShortcutOffered() const;
    bool GnomeShortcutHeld() const { return m_gnomeShortcutHeld; }
    QString TrayNote() const;
    bool HasEnded() const { return m_ended; }
    // Requests of the list's commands that wait for their turn.
    bool HandingOver() const { return !m_handing.empty(); }

    void setVisible(bool visible) override;

public slots:
    void accept() override;  // Enter does nothing
    void reject() override;  // Cancel: "Quitter", Esc

signals:
    void ended();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Runs a request of the list's commands: a few at once, the rest a
    // slice per turn of the event loop, so that Lock on thousands of rows
    // never holds the window.
    void HandOver(std::function<void()> request);
    void HandOverWaiting();
    CHButton* MakeButton(int id, const QString& text, int icon, const QString& tip, int x, int y, int w, int h);
    void MakeSeparator(int x, int y, int w, int h);
    void BuildTrayMenu();
    // Holds the hot key the settings name, or none.
    void ApplyHotKey();
    // Writes or removes the GNOME shortcut as the settings say.
    void ApplyGnomeShortcut(bool haveKey);
    void LogHotKeyNote();
    void AddTrayIcon();
    void RemoveTrayIcon();
    void EndDialog();
    bool CanHideIntoTray() const;
    // After -startup or -path: the window stays hidden, or minimised where
    // nothing would show the program is running.
    void StartHidden();
    void Relayout();

    IMainWindowHost& m_host;
    Desktop m_desktop;
    std::unique_ptr<app::CItemList> m_items;
    CGridCtrl* m_grid = nullptr;
    CStaticText* m_dropHint = nullptr;
    QMenu* m_trayMenu = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    GlobalHotKey* m_hotKey = nullptr;
    DesktopShortcut* m_desktopShortcut = nullptr;
    std::string m_programPath;
    QString m_loggedHotKeyNote;
    mutable std::optional<bool> m_gnomeShortcutAvailable;  // asked once
    bool m_gnomeShortcutHeld = false;
    bool m_gnomeShortcutWritten = false;
    int m_newFile = 0;
    int m_contextMenu = 0;
    int m_traySetting = 1;
    bool m_visibleAllowed = true;
    bool m_cancelExits = true;
    bool m_ended = false;
    std::deque<std::function<void()>> m_handing;
    int m_handedThisTurn = 0;
    bool m_turnPending = false;
    int m_gridTop = 0;
    int m_gridHeight = 0;
};
