/*
 * Registers one hot key with a desktop service on the session bus and reports its presses as
 * activated(). Available() picks the GlobalShortcuts portal when it answers for that interface,
 * else KDE's global shortcut service, and Register() starts the matching path. The portal path is
 * asynchronous: PortalRequest() makes a call whose answer arrives in OnPortalResponse(), first
 * with the session and then with the binding result. The KDE path answers before returning. Both
 * paths end in SetRegistered(), and Unregister() undoes whichever service m_service names and
 * clears all state.
 */
#include "gui/DesktopShortcut.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QList>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kKdeService = QStringLiteral("org.kde.kglobalaccel");
// The component name and action id identify the shortcut to KDE; the action id is also the portal
// shortcut id that OnPortalActivated() matches.
const QString kKdeComponent = QStringLiteral("tervax");
const QString kShortcutId = QStringLiteral("hotkey");
// Shown by the portal next to the shortcut, as sent in BindShortcuts.
const QString kDescription = QStringLiteral("Tervax Security: add files");

// One shortcut as BindShortcuts takes it: (sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// Writes the shortcut as a D-Bus structure of a string and a string-to-variant map, so a QList of
// them goes out as an array of such structures.
QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcut& shortcut)
{
    out.beginStructure();
    out << shortcut.id << shortcut.properties;
    out.endStructure();
    return out;
}

// The reading direction is needed too, because qDBusRegisterMetaType takes only a type that can be
// both written and read.
const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcut& shortcut)
{
    in.beginStructure();
    in >> shortcut.id >> shortcut.properties;
    in.endStructure();
    return in;
}

// The same four strings name the action in doRegister, setShortcut and unRegister, so all three
// calls refer to one action.
QStringList KdeAction()
{
    // Component and action, each by its name and by what is shown.
    return {kKdeComponent, kShortcutId, QStringLiteral("Tervax Security"), QStringLiteral("Hot key")};
}

bool HasService(const QString& name)
{
    // interface() can be null, as on a bus with no connection; the service then counts as absent.
    const auto* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(name).value();
}

}  // namespace

Q_DECLARE_METATYPE(PortalShortcut)

DesktopShortcut::DesktopShortcut(QObject* parent) : QObject(parent)
{
    // Registered before any call marshals these types; the list of ints carries the key codes in
    // KDE's setShortcut call and its reply.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    qDBusRegisterMetaType<QList<int>>();
}

DesktopShortcut::~DesktopShortcut()
{
    // Closes the portal session or unregisters the KDE action, so the desktop drops the key when
    // this object goes.
    Unregister();
}

DesktopShortcut::Service DesktopShortcut::Available()
{
    if (!QDBusConnection::sessionBus().isConnected()) return Service::None;
    // A portal without the GlobalShortcuts interface answers this property Get with an error, so
    // only a reply counts as a usable portal. The call blocks until the portal answers.
    if (HasService(kPortalService)) {
        // The portal runs everywhere; only some desktops give it shortcuts.
        QDBusMessage get = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << kShortcutsInterface << QStringLiteral("version");
        const QDBusMessage answer = QDBusConnection::sessionBus().call(get);
        if (answer.type() == QDBusMessage::ReplyMessage) return Service::Portal;
    }
    // Also reached when the portal runs but has no shortcuts interface.
    if (HasService(kKdeService)) return Service::KDE;
    return Service::None;
}

// Only the first key of the sequence is used, with modifiers always in the order CTRL, ALT, SHIFT,
// LOGO. For Ctrl+Shift+L the key name "L" becomes "l", giving "CTRL+SHIFT+l"; "F9" has two
// characters and stays as it is. An empty sequence gives an empty string.
QString DesktopShortcut::PortalTrigger(const QKeySequence& key)
{
    if (key.isEmpty()) return QString();
    const QKeyCombination combo = key[0];
    QStringList parts;
    const Qt::KeyboardModifiers mods = combo.keyboardModifiers();
    if (mods & Qt::ControlModifier) parts << QStringLiteral("CTRL");
    if (mods & Qt::AltModifier) parts << QStringLiteral("ALT");
    if (mods & Qt::ShiftModifier) parts << QStringLiteral("SHIFT");
    if (mods & Qt::MetaModifier) parts << QStringLiteral("LOGO");
    // Keys by their keyboard symbol names: letters in lower case.
    QString name = QKeySequence(combo.key()).toString(QKeySequence::PortableText);
    if (name.size() == 1) name = name.toLower();
    parts << name;
    return parts.join(QLatin1Char('+'));
}

bool DesktopShortcut::Register(const QKeySequence& key)
{
    // Dropping the previous registration first keeps at most one service bound at a time.
    Unregister();
    if (key.isEmpty()) return false;
    // Kept because the portal path binds the key only later, in OnPortalResponse().
    m_key = key;
    switch (Available()) {
    // For the portal, true means the session request was sent, not that the key is held;
    // registered() tells that later.
    case Service::Portal: return RegisterWithPortal();
    case Service::KDE: return RegisterWithKde();
    case Service::None: break;
    }
    return false;
}

void DesktopShortcut::Unregister()
{
    auto bus = QDBusConnection::sessionBus();
    // Each branch undoes only what the matching Register path set up; with Service::None only the
    // fields are reset.
    if (m_service == Service::Portal) {
        bus.disconnect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"), this,
                       SLOT(OnPortalActivated(QDBusMessage)));
        if (!m_request.isEmpty())
            bus.disconnect(kPortalService, m_request, QStringLiteral("org.freedesktop.portal.Request"),
                           QStringLiteral("Response"), this, SLOT(OnPortalResponse(uint, QVariantMap)));
        // Closing the session releases its shortcuts.
        if (!m_session.isEmpty())
            bus.call(QDBusMessage::createMethodCall(kPortalService, m_session,
                                                    QStringLiteral("org.freedesktop.portal.Session"),
                                                    QStringLiteral("Close")));
    } else if (m_service == Service::KDE) {
        bus.disconnect(kKdeService, QStringLiteral("/component/") + kKdeComponent,
                       QStringLiteral("org.kde.kglobalaccel.Component"), QStringLiteral("globalShortcutPressed"),
                       this, SLOT(OnKdePressed(QString, QString, qlonglong)));
        QDBusMessage forget = QDBusMessage::createMethodCall(kKdeService, QStringLiteral("/kglobalaccel"),
                                                             QStringLiteral("org.kde.KGlobalAccel"),
                                                             QStringLiteral("unRegister"));
        forget << KdeAction();
        bus.call(forget);
    }
    // Resetting m_service also makes OnPortalResponse() ignore any answer still on its way, and
    // makes Pending() false.
    m_service = Service::None;
    m_session.clear();
    m_request.clear();
    m_bound = false;
    m_registered = false;
    m_answered = false;
}

bool DesktopShortcut::PortalRequest(const QString& method, QVariantList arguments, const QString& token)
{
    auto bus = QDBusConnection::sessionBus();
    // The request path is built from the unique bus name without its leading colon and with dots
    // as underscores: for ":1.42" it ends in "/request/1_42/" plus the token.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    // Only one request's Response is listened to at a time.
    if (!m_request.isEmpty())
        bus.disconnect(kPortalService, m_request, QStringLiteral("org.freedesktop.portal.Request"),
                       QStringLiteral("Response"), this, SLOT(OnPortalResponse(uint, QVariantMap)));
    m_request = kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    // Listening starts before the call, so a Response sent right after the reply cannot be missed.
    bus.connect(kPortalService, m_request, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"), this, SLOT(OnPortalResponse(uint, QVariantMap)));
    // The call blocks until the portal replies with the request handle; the real answer comes
    // later as Response.
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsInterface, method);
    call.setArguments(arguments);
    const QDBusMessage answer = bus.call(call);
    if (answer.type() != QDBusMessage::ReplyMessage) return false;
    // Older portals name the request themselves: the answer comes there.
    const QString named = answer.arguments().isEmpty()
                              ? QString()
                              : qdbus_cast<QDBusObjectPath>(answer.arguments().front()).path();
    if (!named.isEmpty() && named != m_request) {
        bus.disconnect(kPortalService, m_request, QStringLiteral("org.freedesktop.portal.Request"),
                       QStringLiteral("Response"), this, SLOT(OnPortalResponse(uint, QVariantMap)));
        m_request = named;
        bus.connect(kPortalService, m_request, QStringLiteral("org.freedesktop.portal.Request"),
                    QStringLiteral("Response"), this, SLOT(OnPortalResponse(uint, QVariantMap)));
    }
    return true;
}

bool DesktopShortcut::RegisterWithPortal()
{
    // Set first, so that Unregister() on failure knows to disconnect the portal signals.
    m_service = Service::Portal;
    auto bus = QDBusConnection::sessionBus();
    // Activated comes for every session on this portal path; OnPortalActivated() picks out this
    // one.
    bus.connect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"), this,
                SLOT(OnPortalActivated(QDBusMessage)));
    // The serial makes each request path distinct, so an answer to an older request is not taken
    // for a newer one; the session token reuses the same text.
    const QString token = QStringLiteral("tervax%1").arg(++m_serial);
    QVariantMap options{{QStringLiteral("handle_token"), token}, {QStringLiteral("session_handle_token"), token}};
    if (!PortalRequest(QStringLiteral("CreateSession"), {options}, token)) {
        Unregister();
        return false;
    }
    return true;
}

// Two answers arrive here in turn. While m_session is empty, it is the CreateSession answer, which
// brings the session handle and leads to BindShortcuts. Once the session is known, it is the
// BindShortcuts answer.
void DesktopShortcut::OnPortalResponse(uint response, const QVariantMap& results)
{
    // Answers that arrive after Unregister() or after a switch to KDE are ignored.
    if (m_service != Service::Portal) return;
    if (response != 0) {  // refused or cancelled by the user
        SetRegistered(false);
        return;
    }
    if (m_session.isEmpty()) {
        const QVariant handle = results.value(QStringLiteral("session_handle"));
        // The handle may come as an object path or as a plain string; either gives the path.
        m_session = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path() : handle.toString();
        // A session answer without a handle cannot be bound.
        if (m_session.isEmpty()) return SetRegistered(false);
        const QString token = QStringLiteral("tervax%1").arg(++m_serial);
        const QList<PortalShortcut> shortcuts{
            {kShortcutId,
             {{QStringLiteral("description"), kDescription},
              {QStringLiteral("preferred_trigger"), PortalTrigger(m_key)}}}};
        // BindShortcuts takes the session, the shortcut list, a parent window identifier (empty,
        // as no window is named) and options carrying the next request token.
        const QVariantList arguments{QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts),
                                     QString(), QVariantMap{{QStringLiteral("handle_token"), token}}};
        // A failed call ends the attempt with registered(false); m_session stays set until
        // Unregister().
        if (!PortalRequest(QStringLiteral("BindShortcuts"), arguments, token)) SetRegistered(false);
        return;
    }
    // Only a successful bind lets OnPortalActivated() pass presses on.
    m_bound = true;
    SetRegistered(true);
}

void DesktopShortcut::OnPortalActivated(const QDBusMessage& message)
{
    // (session, shortcut, timestamp, options): only the first two matter.
    const QVariantList arguments = message.arguments();
    // Shorter signals are ignored rather than read out of range.
    if (arguments.size() < 2) return;
    const QString session = qdbus_cast<QDBusObjectPath>(arguments[0]).path();
    // A press from another session or with another shortcut id is not passed on.
    if (m_bound && session == m_session && arguments[1].toString() == kShortcutId) emit activated();
}

// Unlike the portal path, every call here blocks, so the answer is known before returning.
// doRegister announces the action, and setShortcut asks for the key and replies with the keys the
// action now has. True means only that the service was asked; registered() carries whether the key
// was given.
bool DesktopShortcut::RegisterWithKde()
{
    m_service = Service::KDE;
    auto bus = QDBusConnection::sessionBus();
    const auto call = [&](const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(kKdeService, QStringLiteral("/kglobalaccel"),
                                                              QStringLiteral("org.kde.KGlobalAccel"), method);
        message.setArguments(arguments);
        return bus.call(message);
    };
    call(QStringLiteral("doRegister"), {KdeAction()});
    // toCombined packs the key and its modifiers into one int, the form passed in the key list.
    const int key = m_key[0].toCombined();
    // Flags: the key is set now (2) and not replaced by a stored one (4).
    const QDBusMessage answer =
        call(QStringLiteral("setShortcut"), {KdeAction(), QVariant::fromValue(QList<int>{key}), uint(2 | 4)});
    QList<int> given;
    // A failed call or an empty reply leaves the list empty, so the key counts as not held.
    if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty())
        given = qdbus_cast<QList<int>>(answer.arguments().front());
    // Connected whether or not the key was given; OnKdePressed() checks m_registered.
    bus.connect(kKdeService, QStringLiteral("/component/") + kKdeComponent,
                QStringLiteral("org.kde.kglobalaccel.Component"), QStringLiteral("globalShortcutPressed"), this,
                SLOT(OnKdePressed(QString, QString, qlonglong)));
    // The service gives the key to one program only: what it answers is
    // what holds.
    SetRegistered(given.contains(key));
    return true;
}

void DesktopShortcut::OnKdePressed(const QString& component, const QString& action, qlonglong)
{
    // Presses are passed on only while the service holds the key for this action.
    if (m_registered && component == kKdeComponent && action == kShortcutId) emit activated();
}

// Every answer, positive or not, ends Pending() and emits registered(), even when the value did
// not change.
void DesktopShortcut::SetRegistered(bool held)
{
    m_registered = held;
    m_answered = true;
    emit registered(held);
}
