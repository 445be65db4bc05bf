// A window inspector for the walkthrough test, off unless KESSA_TEST_PROBE names a socket path: each
// client that connects there gets one JSON document describing the visible windows and their widgets
// (class, name, where, text, and whether that text fits where it is drawn) and the symbol names that
// resolved to nothing, then the connection closes.
#pragma once

#include <QJsonObject>
#include <map>
#include <string>

class QObject;

namespace kessa::TestProbe {

inline constexpr const char* kVariable = "KESSA_TEST_PROBE";

// Listens at the variable's path when it is set; the listener lives as long as `owner`.
void startIfAsked(const std::map<std::string, std::string>& environment, QObject& owner);

// What a client gets, as one JSON object: the visible windows and their widgets, and the names that
// drew nothing.
QJsonObject describe();

}  // namespace kessa::TestProbe
