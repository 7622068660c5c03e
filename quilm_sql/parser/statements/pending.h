// Readers of other statement families that a definition statement needs and that are not in
// place yet throw this; the CREATE, DROP and ALTER readers then keep the whole statement as
// command text, as before they existed.
#pragma once

namespace quilm_sql::parser {

struct PendingReader {};

[[noreturn]] inline void pending_reader() { throw PendingReader{}; }

}  // namespace quilm_sql::parser
