/* The corpus programs' entry: SQLite opened and used once, so that the build keeps
   what a program of it would. */
#include "sqlite3.h"

int main(void) {
    sqlite3* db;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) return 1;
    sqlite3_exec(db, "create table t(a); insert into t values(1); select * from t", 0, 0, 0);
    return sqlite3_close(db);
}
