#include "gui/ActivationToken.h"

#include <QGuiApplication>
#include <QTimer>

namespace {

const char* const kVariable = "XDG_ACTIVATION_TOKEN";

}  // namespace

ActivationToken::ActivationToken(const std::optional<std::string>& token)
{
    // X11 raises without one, and Qt there reads a startup id only at start.
    if (!token || token->empty() || QGuiApplication::platformName() != QLatin1String("wayland")) return;
    m_token = QByteArray::fromStdString(*token);
    qputenv(kVariable, m_token);
}

ActivationToken::~ActivationToken()
{
    if (m_token.isEmpty() || qgetenv(kVariable) != m_token) return;
    QTimer::singleShot(0, QCoreApplication::instance(), [token = m_token] {
        if (qgetenv(kVariable) == token) qunsetenv(kVariable);
    });
}
