#include "core/CSingleInstanceApp.h"

#include "core/AppGuid.h"
#include "core/CommandTexts.h"

#include <exception>

CSingleInstanceApp::CSingleInstanceApp(const std::string& commandLine, const std::string& identifier)
    : m_commandLine(commandLine)
{
    try {
        // A later copy's line carries the token its start was given, so
        // that the running copy can raise its window on a desktop that
        // lets only the started program do so.
        m_instance.Create(identifier, tervax::WithActivationToken(commandLine, tervax::ActivationTokenFromEnvironment()));
    } catch (const std::exception& e) {
        m_error = e.what();
    }
}

CSingleInstanceApp::CSingleInstanceApp(const std::string& commandLine)
    : CSingleInstanceApp(commandLine, tervax::kTervaxGuid)
{
}

CSingleInstanceApp::~CSingleInstanceApp()
{
    StopForwarding();
}

void CSingleInstanceApp::StartForwarding()
{
    m_instance.SetReceiver([this](const std::string& line) { OnSecondInstance(line); });
}

void CSingleInstanceApp::StopForwarding()
{
    // Waits for a delivery in progress. Copies started from now on are not
    // answered: they wait until this process has ended and then run as the
    // next first copy, so no request is acknowledged and then dropped.
    m_instance.StopServing();
    m_instance.SetReceiver(nullptr);
}

void CSingleInstanceApp::OnSecondInstance(const std::string&)
{
}
