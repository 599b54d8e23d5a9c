// The event log, written to syslog.
#pragma once

namespace plat {

enum class EventType { Information, Warning, Error };

// Writes one line under the source name (e.g. "Zorev").
void EventLogWrite(const char* source, EventType type, const char* text);

}  // namespace plat
