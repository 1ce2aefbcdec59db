/*
 * Passes each call unchanged to its platform::SingleInstance member. The class owns that member
 * and cannot be copied, so there is one election per application object.
 */
#include "core/SingleInstanceApp.h"

bool SingleInstanceApp::Create(const std::string& identifier, const std::string& commandLine)
{
    return m_instance.Create(identifier, commandLine);
}

bool SingleInstanceApp::IsFirstInstance() const
{
    return m_instance.IsFirstInstance();
}

bool SingleInstanceApp::Forwarded() const
{
    return m_instance.Forwarded();
}

void SingleInstanceApp::SetReceiver(platform::SingleInstance::Receiver receiver)
{
    m_instance.SetReceiver(std::move(receiver));
}

void SingleInstanceApp::StopServing()
{
    m_instance.StopServing();
}
