/*
 * Sends event-log lines to syslog under their source name; one mutex keeps the remembered name and
 * the open syslog connection matched, reopening only when a write names a different source.
 */
#include "platform/eventlog.h"

#include <syslog.h>

#include <mutex>
#include <string>

namespace plat {
namespace {

std::mutex gLogMutex;
std::string gIdent;  // openlog keeps the pointer: the text must outlive the call

// Information, and any value not listed, is logged at LOG_INFO.
int Priority(EventType type) {
  switch (type) {
    case EventType::Warning:
      return LOG_WARNING;
    case EventType::Error:
      return LOG_ERR;
    case EventType::Information:
      break;
  }
  return LOG_INFO;
}

}  // namespace

void EventLogWrite(const char* source, EventType type, const char* text) {
  std::lock_guard<std::mutex> lock(gLogMutex);
  // A null source is taken as the empty name.
  const char* ident = source ? source : "";
  if (gIdent != ident) {
    closelog();
    gIdent = ident;
    openlog(gIdent.c_str(), LOG_PID, LOG_USER);
  }
  syslog(Priority(type), "%s", text ? text : "");
}

}  // namespace plat
