#pragma once
// Start-up repair of game folders that an update killed midway left without
// some of their files.
#include "db/database.hpp"

namespace kv_launcher_lib::launcher {

// For every game with an install folder in the database, puts back the files
// that an interrupted update left in its backup and removes a backup of no
// more use, and removes the work folder of an update that never ended.
// Failures are logged only: the next update of that game tries again before
// it does anything else.
void restore_interrupted_updates(db::Database& db);

}  // namespace kv_launcher_lib::launcher
