// The stand-in cloud service as the cloud pages meet it: named in the ini's Cloud section, with the
// answers of a sign-in, a QR code, a notebook list and a notebook choice.
#pragma once

#include <QJsonObject>
#include <QString>
#include <memory>
#include <string>

#include "codec/Text.h"
#include "tests/cloud/StandInService.h"

namespace qv {
class TMainForm;
class Workbench;
}  // namespace qv

namespace qv::test {

inline const std::string kNotebookA = "NotebookWork-0123456_A";  // 22 characters
inline const std::string kNotebookB = "NotebookHome-0123456_B";
inline constexpr char kDevices[] = "/api/a/boss/devices";

std::string Token(char fill, std::size_t length = 120);
std::string Json(const QJsonObject& object);
std::string Nickname(const char* name);
// The device service's answer with a notice.
std::string Notice(const QString& link);

// The three services of the Cloud section are the stand-in; the registration and a sign-in by account
// are answered.
bool NameInSettings(StandInService& service);
void ScriptQrCode(StandInService& service);
void ScriptNotebooks(StandInService& service);
// The service binds notebook A for token 'b' with the given session.
void ScriptChoice(StandInService& service, const Text& session);

// A first run taken past the welcome page, the default collection open, and the device registration of
// the start answered, so that nothing else is under way; null when any of it failed.
std::unique_ptr<Workbench> StartOpened(StandInService& service);
void ClickNotebook(TMainForm* form, int row);

}  // namespace qv::test
