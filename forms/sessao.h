// What a desktop program needs from its session before its application object is made.
#pragma once

namespace forms {

// Without a run-time folder from the session (XDG_RUNTIME_DIR, unset where the programs are
// started by a script, a service or over ssh), the user's private one is named for Qt. When
// none can be had, says why on standard error and leaves Qt to its own default.
void PreparaSessaoDesktop();

}  // namespace forms
