// The catalogue's schema text: every table and index, as create-if-missing
// statements, applied at every opening.
#pragma once

#include <string>

namespace lumvane::db {

// The whole schema as one batch: "PRAGMA foreign_keys = ON;", the 25 tables,
// then their 26 indexes. Running it on a catalogue that has them changes
// nothing; it never alters an existing table.
const std::string& schema_text();

// The five key-faces tables and their five indexes, statement for statement
// as they appear in schema_text(); run again by the key-faces migration.
const std::string& keyfaces_schema_text();

}  // namespace lumvane::db
