#pragma once
// The activation token a later copy handed over, for the window the running
// copy raises for it. Wayland compositors raise only a window that shows a
// token; Qt's Wayland platform takes it from XDG_ACTIVATION_TOKEN when a
// window asks to be activated, and consumes it. A token is good for one
// raise: one that no window took goes once the raises the handling of the
// line queued (the job window's, after its batch) have run.
#include <QByteArray>
#include <optional>
#include <string>

class ActivationToken {
public:
    explicit ActivationToken(const std::optional<std::string>& token);
    ~ActivationToken();
    ActivationToken(const ActivationToken&) = delete;
    ActivationToken& operator=(const ActivationToken&) = delete;

    // Whether the token is where the platform looks for it.
    bool Offered() const { return !m_token.isEmpty(); }

private:
    QByteArray m_token;
};
