// The hourglass while a long piece of work runs; the previous cursor returns when it ends.
#pragma once

namespace forms {

class CursorEspera {
 public:
  CursorEspera();
  ~CursorEspera();
  CursorEspera(const CursorEspera&) = delete;
  CursorEspera& operator=(const CursorEspera&) = delete;
};

}  // namespace forms
