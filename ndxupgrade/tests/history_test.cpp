// The history through its seams: SQLite files in a temporary folder, the
// schema's migrations, writers at once, lookups and their formats, and the
// fallback of a shared database that cannot be reached.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/log_tail.h"
#include "core/text_escaping.h"
#include "core/utc_time.h"
#include "fakes.h"
#include "history/database_location.h"
#include "history/history_commands.h"
#include "history/history_database.h"
#include "history/history_output.h"
#include "history/history_store.h"
#include "history/operation_trace.h"

namespace ndx {
namespace {

using namespace test;
namespace fs = std::filesystem;

OperationRecord record(const std::string& uid, const std::string& mac, const std::string& started)
{
    OperationRecord r;
    r.uid = uid;
    r.startedAt = started;
    r.endedAt = started;
    r.host = "station-1";
    r.osUser = "tech";
    r.programVersion = "1.3.2.10";
    r.action = kActionUpgrade;
    r.interface = "hl0";
    r.mac = mac;
    r.result = "ok";
    r.versionBefore = "1.3.1";
    r.versionAfter = "1.3.2";
    r.log = "Ok.";
    return r;
}

ParameterBackup backupOf(const std::string& mac, const std::string& at, std::uint8_t fill)
{
    ParameterBackup b;
    b.mac = mac;
    b.takenAt = at;
    b.bytes.assign(428, fill);
    b.sha256 = sha256Hex(b.bytes);
    return b;
}

DatabaseLocation fileAt(const fs::path& path)
{
    DatabaseLocation where;
    where.path = path.string();
    return where;
}

// Raw statements on a file, beside the program's own connections.
class RawFile {
public:
    explicit RawFile(const fs::path& path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name_);
        db.setDatabaseName(QString::fromStdString(path.string()));
        db.open();
    }
    ~RawFile()
    {
        QSqlDatabase::database(name_).close();
        QSqlDatabase::removeDatabase(name_);
    }
    bool run(const QString& statement)
    {
        QSqlQuery q(QSqlDatabase::database(name_));
        return q.exec(statement);
    }
    QVariant value(const QString& statement)
    {
        QSqlQuery q(QSqlDatabase::database(name_));
        return q.exec(statement) && q.next() ? q.value(0) : QVariant();
    }

private:
    QString name_ = "raw";
};

class History : public ::testing::Test {
protected:
    fs::path file() const { return scratch.root / "state/history.sqlite"; }
    // A history file that opens but refuses every record, as a full disk would.
    void makeFileRefuseRecords() const
    {
        std::string error;
        {
            HistoryDatabase db(fileAt(file()));
            ASSERT_TRUE(db.open(error)) << error;
        }
        RawFile raw(file());
        ASSERT_TRUE(raw.run("CREATE TRIGGER refuse BEFORE INSERT ON operations BEGIN SELECT RAISE(ABORT, 'full'); END"));
    }
    TempBase scratch;
};

// A file made by the first version (no backups, no unsent marks) is brought
// up to date on opening and keeps its records.
TEST_F(History, FileOfVersionOneIsMigrated)
{
    fs::create_directories(file().parent_path());
    {
        RawFile v1(file());
        ASSERT_TRUE(v1.run("CREATE TABLE schema_version (version INTEGER NOT NULL)"));
        ASSERT_TRUE(v1.run("INSERT INTO schema_version (version) VALUES (1)"));
        ASSERT_TRUE(v1.run(
            "CREATE TABLE operations (id INTEGER PRIMARY KEY AUTOINCREMENT, record_uid TEXT NOT NULL UNIQUE, "
            "started_at TEXT NOT NULL, ended_at TEXT NOT NULL, host TEXT, os_user TEXT, program_version TEXT, "
            "action TEXT NOT NULL, interface TEXT, mac TEXT, remote_mac TEXT, result TEXT NOT NULL, failed_step TEXT, "
            "version_before TEXT, version_after TEXT, snr DOUBLE PRECISION, per DOUBLE PRECISION, pe INTEGER, "
            "parameter_sha256 TEXT, image_sha256 TEXT, kit_dir TEXT, run_folder TEXT, log_tail TEXT)"));
        ASSERT_TRUE(v1.run("INSERT INTO operations (record_uid, started_at, ended_at, action, mac, result, log_tail) "
                           "VALUES ('old', '2026-01-05T10:00:00.000Z', '2026-01-05T10:00:09.000Z', 'upgrade', "
                           "'0A-3F-71-00-00-07', 'failed', 'Err: upgrade fail.')"));
    }
    HistoryDatabase db(fileAt(file()));
    std::string error;
    ASSERT_TRUE(db.open(error)) << error;
    OperationRecord fresh = record("new", "0A-3F-71-00-00-07", "2026-02-01T08:00:00.000Z");
    fresh.backup = backupOf(fresh.mac, fresh.startedAt, 0x11);
    fresh.backupStatus = "stored";
    ASSERT_TRUE(db.insert(fresh, false, error)) << error;

    std::vector<OperationRecord> records;
    ASSERT_TRUE(db.query({}, records, error)) << error;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].uid, "new");
    EXPECT_EQ(records[1].uid, "old");
    EXPECT_EQ(records[1].result, "failed");
    EXPECT_EQ(records[1].log, "Err: upgrade fail.");
    EXPECT_EQ(records[1].backupStatus, "");
    EXPECT_FALSE(records[1].unsent);
    ParameterBackup b;
    bool found = false;
    ASSERT_TRUE(db.newestBackup("0A-3F-71-00-00-07", "", b, found, error));
    ASSERT_TRUE(found);
    EXPECT_EQ(b.bytes, fresh.backup->bytes);
    RawFile after(file());
    EXPECT_EQ(after.value("SELECT version FROM schema_version").toInt(), kHistorySchemaVersion);
}

// A file of a newer program is left alone: nothing is written to it, and the
// message says why.
TEST_F(History, NewerFileIsRefusedUntouched)
{
    {
        HistoryDatabase db(fileAt(file()));
        std::string error;
        ASSERT_TRUE(db.open(error)) << error;
        ASSERT_TRUE(db.insert(record("one", "0A-3F-71-00-00-07", "2026-02-01T08:00:00.000Z"), false, error));
    }
    {
        RawFile raw(file());
        ASSERT_TRUE(raw.run("UPDATE schema_version SET version = 3"));
    }
    std::vector<std::string> notices;
    HistoryStore store(file().string(), std::nullopt, [&](const std::string& line) { notices.push_back(line); });
    EXPECT_FALSE(store.write(record("two", "0A-3F-71-00-00-07", "2026-02-01T09:00:00.000Z")));
    EXPECT_FALSE(store.write(record("three", "0A-3F-71-00-00-07", "2026-02-01T10:00:00.000Z")));
    ASSERT_FALSE(notices.empty());
    EXPECT_NE(notices[0].find("its schema version 3 is newer than this program's (2)"), std::string::npos)
        << notices[0];
    EXPECT_EQ(notices[0].rfind("ndxupgrade: history: cannot use " + file().string(), 0), 0u) << notices[0];
    // Told once, and each lost record named.
    EXPECT_EQ(std::count_if(notices.begin(), notices.end(),
                            [](const std::string& l) { return l.find("newer") != std::string::npos; }),
              1);
    RawFile raw(file());
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM operations").toInt(), 1);
    EXPECT_EQ(raw.value("SELECT version FROM schema_version").toInt(), 3);
}

// A batch of eight devices and a window end at the same moment: nine
// writers on a file that does not exist yet; every record is kept.
TEST_F(History, NineWritersAtOnceLoseNothing)
{
    constexpr int writers = 9;
    std::mutex m;
    std::condition_variable go;
    int ready = 0;
    std::atomic<int> written{0};
    std::vector<std::thread> threads;
    std::vector<std::string> notices;
    for (int i = 0; i < writers; ++i)
        threads.emplace_back([&, i] {
            HistoryStore store(file().string(), std::nullopt, [&](const std::string& line) {
                std::lock_guard<std::mutex> lock(m);
                notices.push_back(line);
            });
            const std::string mac = "0A-3F-71-00-00-1" + std::to_string(i);
            OperationRecord r = record("writer-" + std::to_string(i), mac, "2026-02-01T08:00:00.000Z");
            r.backup = backupOf(mac, r.startedAt, static_cast<std::uint8_t>(i));
            {
                std::unique_lock<std::mutex> lock(m);
                ++ready;
                go.notify_all();
                go.wait(lock, [&] { return ready == writers; });
            }
            if (store.write(r)) ++written;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(notices.empty()) << (notices.empty() ? "" : notices.front());
    EXPECT_EQ(written, writers);
    HistoryDatabase db(fileAt(file()));
    std::string error;
    ASSERT_TRUE(db.open(error)) << error;
    std::vector<OperationRecord> records;
    ASSERT_TRUE(db.query({}, records, error));
    EXPECT_EQ(records.size(), static_cast<std::size_t>(writers));
    for (int i = 0; i < writers; ++i) {
        ParameterBackup b;
        bool found = false;
        ASSERT_TRUE(db.newestBackup("0A-3F-71-00-00-1" + std::to_string(i), "", b, found, error));
        EXPECT_TRUE(found);
        EXPECT_EQ(b.bytes, std::vector<std::uint8_t>(428, static_cast<std::uint8_t>(i)));
    }
}

TEST_F(History, LookupsByDeviceAndTime)
{
    HistoryDatabase db(fileAt(file()));
    std::string error;
    ASSERT_TRUE(db.open(error)) << error;
    const std::string a = "0A-3F-71-00-00-07", b = "0A-3F-71-00-00-08";
    // Written out of order: the lookups order by the start.
    const struct {
        const char* uid;
        std::string mac;
        const char* started;
        int backup;  // -1: none
    } rows[] = {
        {"a2", a, "2026-03-02T12:00:00.000Z", 2},
        {"a1", a, "2026-03-01T12:00:00.000Z", 1},
        {"b1", b, "2026-03-01T13:00:00.000Z", 9},
        {"a3", a, "2026-03-03T00:00:00.500Z", -1},
    };
    for (const auto& row : rows) {
        OperationRecord r = record(row.uid, row.mac, row.started);
        if (row.backup >= 0) r.backup = backupOf(row.mac, row.started, static_cast<std::uint8_t>(row.backup));
        ASSERT_TRUE(db.insert(r, false, error)) << error;
    }
    // The same record a second time (sent again after a lost answer) is kept once.
    ASSERT_TRUE(db.insert(record("a1", a, "2026-03-01T12:00:00.000Z"), false, error));

    const struct {
        const char* name;
        HistoryFilter filter;
        std::vector<std::string> uids;
    } cases[] = {
        {"all, newest first", {}, {"a3", "a2", "b1", "a1"}},
        {"one device", {a, "", true, 0}, {"a3", "a2", "a1"}},
        {"since a day", {"", "2026-03-02T00:00:00", true, 0}, {"a3", "a2"}},
        {"since within a second", {"", "2026-03-03T00:00:00", true, 0}, {"a3"}},
        {"device and since", {b, "2026-03-01T13:00:00", true, 0}, {"b1"}},
        {"nothing after", {"", "2026-04-01T00:00:00", true, 0}, {}},
        {"the newest two", {"", "", true, 2}, {"a3", "a2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<OperationRecord> records;
        ASSERT_TRUE(db.query(c.filter, records, error)) << error;
        std::vector<std::string> uids;
        for (const OperationRecord& r : records) uids.push_back(r.uid);
        EXPECT_EQ(uids, c.uids);
    }

    const struct {
        const char* name;
        std::string mac, at;
        int fill;  // -1: none found
    } backups[] = {
        {"newest", a, "", 2},
        {"at or before a day", a, "2026-03-01T23:59:59", 1},
        {"at its second", a, "2026-03-02T12:00:00", 2},
        {"before any", a, "2026-03-01T11:59:59", -1},
        {"other device", b, "", 9},
        {"unknown device", "0A-3F-71-00-00-09", "", -1},
    };
    for (const auto& c : backups) {
        SCOPED_TRACE(c.name);
        ParameterBackup backup;
        bool found = true;
        ASSERT_TRUE(db.newestBackup(c.mac, c.at, backup, found, error)) << error;
        EXPECT_EQ(found, c.fill >= 0);
        if (found) {
            EXPECT_EQ(backup.bytes, std::vector<std::uint8_t>(428, static_cast<std::uint8_t>(c.fill)));
        }
    }
}

TEST(HistoryText, CsvAndJsonEscaping)
{
    const struct {
        std::string value, csv, json;
    } cases[] = {
        {"Ok.", "Ok.", "\"Ok.\""},
        {"", "", "\"\""},
        {"a,b", "\"a,b\"", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \\\"hi\\\"\""},
        {"one\ntwo\r\n", "\"one\ntwo\r\n\"", "\"one\\ntwo\\r\\n\""},
        {"tab\there \\ back", "tab\there \\ back", "\"tab\\there \\\\ back\""},
        {std::string("nul\0bell\x07", 9), std::string("nul\0bell\x07", 9), "\"nul\\u0000bell\\u0007\""},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
        // Bytes a device printed that are no UTF-8: the JSON stays valid.
        {"bad \xff\xc3 end \xed\xa0\x80", "bad \xff\xc3 end \xed\xa0\x80",
         "\"bad \xef\xbf\xbd\xef\xbf\xbd end \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(csvField(c.value), c.csv);
        EXPECT_EQ(jsonString(c.value), c.json);
    }
}

TEST(HistoryText, FormatsCarryEveryField)
{
    OperationRecord upgrade = record("u-1", "0A-3F-71-00-00-07", "2026-03-02T12:00:00.123Z");
    upgrade.log = "hostlink: said \"no\", then\nErr: Can't connect to target 0A-3F-71-00-00-07";
    upgrade.result = "failed";
    upgrade.failedStep = "connect";
    upgrade.versionAfter = "";
    OperationRecord diagnosis = record("d-1", "0A-3F-71-00-00-07", "2026-03-01T08:00:00.000Z");
    diagnosis.action = kActionDiagnosis;
    diagnosis.remoteMac = "0A-3F-71-00-00-08";
    diagnosis.snr = 23.45;
    diagnosis.per = 0.001;
    diagnosis.pe = 52;
    diagnosis.versionBefore = "";
    const std::vector<OperationRecord> records = {upgrade, diagnosis};

    const std::string csv = formatHistory(records, HistoryFormat::Csv);
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "started_at,ended_at,host,os_user,program_version,action,interface,mac,remote_mac,result,failed_step,"
              "version_before,version_after,snr,per,pe,parameter_sha256,image_sha256,kit_dir,run_folder,backup,"
              "unsent,uid,log");
    EXPECT_NE(csv.find(",failed,connect,1.3.1,,,,,,,,,,,u-1,\"hostlink: said \"\"no\"\", then\nErr: Can't connect "
                       "to target 0A-3F-71-00-00-07\"\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find(",diagnosis,hl0,0A-3F-71-00-00-07,0A-3F-71-00-00-08,ok,,,1.3.2,23.45,0.001,52,"),
              std::string::npos)
        << csv;

    const std::string json = formatHistory(records, HistoryFormat::Json);
    EXPECT_NE(json.find("\"log\": \"hostlink: said \\\"no\\\", then\\nErr: Can't connect to target "
                        "0A-3F-71-00-00-07\"}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"snr\": null, \"per\": null, \"pe\": null"), std::string::npos) << json;
    EXPECT_NE(json.find("\"snr\": 23.45, \"per\": 0.001, \"pe\": 52"), std::string::npos) << json;
    EXPECT_EQ(formatHistory({}, HistoryFormat::Json), "[]\n");

    const std::string table = formatHistory(records, HistoryFormat::Table);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = table.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(table.substr(at, end - at));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].rfind("2026-03-02 12:00:00 upgrade        0A-3F-71-00-00-07  failed (connect)", 0), 0u)
        << lines[1];
    EXPECT_NE(lines[1].find("1.3.1 -> ?"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("0A-3F-71-00-00-07 to 0A-3F-71-00-00-08  ok"), std::string::npos) << lines[2];
    EXPECT_EQ(table.find("said"), std::string::npos);
}

TEST(HistoryText, HexTextAsTheImageBuilderReadsIt)
{
    std::vector<std::uint8_t> bytes(428);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    const std::string hex = hexText(bytes);
    EXPECT_EQ(hex.substr(0, 33), "000102030405060708090a0b0c0d0e0f\n");
    // 26 full lines and a last one of 12 bytes.
    EXPECT_EQ(std::count(hex.begin(), hex.end(), '\n'), 27);
    EXPECT_EQ(hex.substr(hex.size() - 25), "a0a1a2a3a4a5a6a7a8a9aaab\n");
}

TEST(HistoryText, DatesAndDatabaseNames)
{
    const std::pair<const char*, const char*> dates[] = {
        {"2026-12-08", "2026-12-08T00:00:00"},     {"2026-12-08T14:30", "2026-12-08T14:30:00"},
        {"2026-12-08 14:30:05", "2026-12-08T14:30:05"}, {"2026-12-08T14:30:05Z", "2026-12-08T14:30:05"},
        {"2024-02-29", "2024-02-29T00:00:00"},     {"2026-02-29", nullptr},
        {"2026-13-01", nullptr},                   {"2026-12-08T24:00", nullptr},
        {"2026-12-8", nullptr},                    {"yesterday", nullptr},
        {"2026-12-08T14", nullptr},                {"", nullptr},
    };
    for (auto [text, expected] : dates) {
        SCOPED_TRACE(text);
        std::string normalized = "unchanged";
        EXPECT_EQ(parseUtcDate(text, normalized), expected != nullptr);
        EXPECT_EQ(normalized, expected ? expected : "unchanged");
    }

    const struct {
        const char* text;
        bool ok;
        DatabaseLocation::Kind kind;
        const char *host, *user, *password, *database;
        int port;
        const char* shown;
    } urls[] = {
        {"postgresql://line@db.example:5433/history", true, DatabaseLocation::Kind::PostgreSQL, "db.example", "line",
         "", "history", 5433, "postgresql://line@db.example:5433/history"},
        {"postgres://line:s%40cret@10.0.0.5/history?sslmode=disable", true, DatabaseLocation::Kind::PostgreSQL,
         "10.0.0.5", "line", "s@cret", "history", 5432, "postgresql://line@10.0.0.5:5432/history"},
        {"postgresql://line@[::1]:6000/h", true, DatabaseLocation::Kind::PostgreSQL, "::1", "line", "", "h", 6000,
         "postgresql://line@::1:6000/h"},
        {"/var/lib/line/history.sqlite", true, DatabaseLocation::Kind::SQLite, "", "", "", "", 5432,
         "/var/lib/line/history.sqlite"},
        {"postgresql://db.example/history", false, {}, "", "", "", "", 0, ""},
        {"postgresql://line@db.example", false, {}, "", "", "", "", 0, ""},
        {"postgresql://line@db.example:99999/h", false, {}, "", "", "", "", 0, ""},
        {"postgresql://line@db.example:x/h", false, {}, "", "", "", "", 0, ""},
        {"mysql://line@db.example/h", false, {}, "", "", "", "", 0, ""},
        {"", false, {}, "", "", "", "", 0, ""},
    };
    for (const auto& u : urls) {
        SCOPED_TRACE(u.text);
        DatabaseLocation where;
        std::string error;
        ASSERT_EQ(parseDatabaseLocation(u.text, where, error), u.ok) << error;
        if (!u.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(where.kind, u.kind);
        EXPECT_EQ(where.host, u.host);
        EXPECT_EQ(where.user, u.user);
        EXPECT_EQ(where.password, u.password);
        EXPECT_EQ(where.database, u.database);
        EXPECT_EQ(where.port, u.port);
        EXPECT_EQ(where.shown(), u.shown);
    }
}

// The last 50 lines, a text with line breaks counting as its lines.
TEST(HistoryText, LogTailKeepsTheLastLines)
{
    LogTail tail(3);
    RecordingMemo inner;
    TailedLog log(inner, tail);
    log.addLine("one");
    log.addLine("two\nthree");
    EXPECT_EQ(tail.text(), "one\ntwo\nthree");
    log.addLine("");
    TailedChildOutput children(nullptr, tail);
    children.childLine("hostlink", "four");
    EXPECT_EQ(tail.text(), "three\n\nhostlink: four");
    EXPECT_EQ(inner.lines, (std::vector<std::string>{"one", "two\nthree", ""}));
}

// A shared database that cannot be reached: the record waits in the local
// file, marked unsent; told once however many records wait; lookups read
// the local file.
TEST_F(History, UnreachableSharedDatabaseKeepsRecordsLocally)
{
    DatabaseLocation server;
    std::string error;
    // Nothing listens on port 1 of the loopback: refused at once.
    ASSERT_TRUE(parseDatabaseLocation("postgresql://line@127.0.0.1:1/history", server, error));
    std::vector<std::string> notices;
    HistoryStore store(file().string(), server, [&](const std::string& line) { notices.push_back(line); });
    store.start();
    OperationRecord first = record("w-1", "0A-3F-71-00-00-07", "2026-03-01T08:00:00.000Z");
    first.backup = backupOf(first.mac, first.startedAt, 3);
    EXPECT_TRUE(store.write(first));
    EXPECT_TRUE(store.write(record("w-2", "0A-3F-71-00-00-08", "2026-03-01T09:00:00.000Z")));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].rfind("ndxupgrade: history: cannot reach postgresql://line@127.0.0.1:1/history: ", 0), 0u)
        << notices[0];
    EXPECT_NE(notices[0].find("; records are kept in " + file().string() + " and sent later"), std::string::npos);

    HistoryDatabase local(fileAt(file()));
    ASSERT_TRUE(local.open(error)) << error;
    std::vector<OperationRecord> waiting;
    ASSERT_TRUE(local.unsent(waiting, error)) << error;
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[0].uid, "w-1");
    ASSERT_TRUE(waiting[0].backup.has_value());
    EXPECT_EQ(waiting[0].backup->bytes, first.backup->bytes);
    EXPECT_EQ(waiting[1].uid, "w-2");

    std::unique_ptr<HistoryDatabase> reading = store.openForReading(error);
    ASSERT_NE(reading, nullptr) << error;
    EXPECT_EQ(reading->location().path, file().string());
}

// A local file that opens but refuses the record: with or without a shared
// database that cannot take it, the record is kept nowhere, and write says
// so rather than report it kept.
TEST_F(History, RecordKeptNowhereIsNotReportedWritten)
{
    ASSERT_NO_FATAL_FAILURE(makeFileRefuseRecords());
    std::string error;
    DatabaseLocation server;
    ASSERT_TRUE(parseDatabaseLocation("postgresql://line@127.0.0.1:1/history", server, error));
    for (const std::optional<DatabaseLocation>& shared : {std::optional<DatabaseLocation>(), std::optional(server)}) {
        SCOPED_TRACE(shared ? "unreachable shared database" : "no shared database");
        std::vector<std::string> notices;
        HistoryStore store(file().string(), shared, [&](const std::string& line) { notices.push_back(line); });
        EXPECT_FALSE(store.write(record("lost-1", "0A-3F-71-00-00-07", "2026-04-01T08:00:00.000Z")));
        ASSERT_FALSE(notices.empty());
        EXPECT_EQ(notices.back(), "ndxupgrade: history: the record of this upgrade of 0A-3F-71-00-00-07 is lost");
    }
    RawFile raw(file());
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM operations").toInt(), 0);
}

// A shared database that refuses the record on a PC without a local file:
// the notice names no file to keep it in, and the record is lost.
TEST_F(History, SharedWriteRefusedWithoutALocalFileNamesNoFile)
{
    ASSERT_NO_FATAL_FAILURE(makeFileRefuseRecords());
    std::vector<std::string> notices;
    HistoryStore store("", fileAt(file()), [&](const std::string& line) { notices.push_back(line); });
    EXPECT_FALSE(store.write(record("lost-2", "0A-3F-71-00-00-07", "2026-04-01T08:00:00.000Z")));
    ASSERT_GE(notices.size(), 2u);
    const std::string& refused = notices[notices.size() - 2];
    EXPECT_EQ(refused.rfind("ndxupgrade: history: cannot write to ", 0), 0u) << refused;
    EXPECT_NE(refused.find("; records are kept in no local file and sent later"), std::string::npos) << refused;
    EXPECT_EQ(notices.back(), "ndxupgrade: history: the record of this upgrade of 0A-3F-71-00-00-07 is lost");
}

// What the record of an operation says, from the session the procedure
// left.
TEST_F(History, RecordOfAnUpgrade)
{
    ScriptedRunner runner;
    RecordingBoxes boxes;
    Session session{scratch.path(), "192.0.2.2", "", runner, boxes};
    writeFile(scratch.root / "Kernel/image.dat", "image");
    const struct {
        const char* name;
        bool ok, stopped, backupFirst, backupFailed, flashed;
        const char* result;
        const char* backupStatus;
    } cases[] = {
        {"success", true, false, true, false, true, "ok", "stored"},
        {"backup failed", false, false, true, true, false, "failed", "failed"},
        {"no backup asked", true, false, false, false, true, "ok", "skipped (--no-backup)"},
        {"stopped", false, true, true, false, false, "stopped", "stored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OperationTrace trace({kActionUpgrade, "hl0", "0A-3F-71-00-00-07", "", scratch.path()});
        trace.tail().add("Back up target :");
        session.backupFirst = c.backupFirst;
        session.facts = {};
        session.facts.backupFailed = c.backupFailed;
        if (c.backupFirst && !c.backupFailed) session.facts.backup.assign(428, 0x42);
        session.facts.imageFlashed = c.flashed;
        session.stage = "program_flash.sh";
        const OperationRecord r = trace.finish(session, c.ok, c.stopped);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.failedStep, c.ok ? "" : "program_flash.sh");
        EXPECT_EQ(r.backupStatus, c.backupStatus);
        EXPECT_EQ(r.backup.has_value(), std::string(c.backupStatus) == "stored");
        if (r.backup) {
            EXPECT_EQ(r.backup->bytes, std::vector<std::uint8_t>(428, 0x42));
            EXPECT_EQ(r.backup->sha256, sha256Hex(r.backup->bytes));
            EXPECT_EQ(r.backup->mac, "0A-3F-71-00-00-07");
        }
        EXPECT_EQ(r.imageSha256.empty(), !c.flashed);
        EXPECT_EQ(r.parameterSha256, fileSha256Hex(scratch.path() + "/Tool/prm_NDX470.dat"));
        EXPECT_EQ(r.parameterSha256.size(), 64u);
        EXPECT_EQ(r.kitDir, scratch.path());
        EXPECT_EQ(r.log, "Back up target :");
        EXPECT_EQ(r.uid.size(), 36u);
    }
    EXPECT_EQ(sha256Hex({'a', 'b', 'c'}), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace ndx

int main(int argc, char** argv)
{
    // The SQL drivers are plugins, which only an application loads.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
