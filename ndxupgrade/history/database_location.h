#pragma once
// Where a history lives: an SQLite file, or a PostgreSQL server named by a
// URL, postgresql://user[:password]@host[:port]/database.

#include <string>

namespace ndx {

struct DatabaseLocation {
    enum class Kind { SQLite, PostgreSQL } kind = Kind::SQLite;
    std::string path;  // SQLite
    std::string host, user, password, database;
    int port = 5432;
    // For messages: the path, or the URL without its password.
    std::string shown() const;
};

// A postgresql:// (or postgres://) URL, or else the path of an SQLite file.
// False with `error` for a URL that lacks a host, a user or a database, or
// whose port is not a number from 1 to 65535.
bool parseDatabaseLocation(const std::string& text, DatabaseLocation& location, std::string& error);

// $XDG_STATE_HOME/<package>/history.sqlite, else ~/.local/state/…; "" with
// `error` when neither variable names a folder.
std::string defaultHistoryPath(std::string& error);

}  // namespace ndx
