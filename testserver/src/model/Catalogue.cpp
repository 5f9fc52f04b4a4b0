/*
 * Builds a Catalogue from JSON text or a file, and refuses with a CatalogueError anything that a
 * server of the catalogue's generation could not hold, naming where it is. fromJson reads the
 * version first, because the Generation it yields decides which log reasons, availability groups
 * and mirroring are allowed and how an undescribed log is cut into VLFs. It then reads the
 * edition, encryption and logins, and parses each database with its files and VLFs on its own. The
 * checks that need more than one database (distinct names, a master, owners that are logins,
 * distinct file ids) run only after every database is parsed, and the folders come last because
 * they are drawn from the files' paths.
 */
#include "model/Catalogue.h"

#include "base/Text.h"
#include "model/Edition.h"
#include "model/Messages.h"
#include "model/ServerPaths.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_map>
#include <utility>

namespace testserver {

using nlohmann::json;

namespace {

// Limits are counted in UTF-16 units by utf16Length, not in bytes: a name of 128 Cyrillic letters
// is 256 bytes of UTF-8 and still fits.
constexpr std::size_t kMaxNameUnits = 128;
constexpr std::size_t kMaxFileNameUnits = 260;
constexpr std::size_t kMaxTextUnits = 4000;
// A database's first VLF sequence number is this plus its id, so that two logs differ.
constexpr std::int64_t kFirstVlfSeqNo = 30;

// The location is prefixed only when there is one, so checks at the catalogue's top level, which
// pass an empty `where`, read as bare sentences.
std::string context(const std::string& where, const std::string& what)
{
    return where.empty() ? what : where + ": " + what;
}

// A missing key and a value that is not a string get the same refusal; the length test runs on the
// decoded text, in UTF-16 units.
std::string requireString(const json& j, const char* key, const std::string& where,
                          std::size_t maxUnits)
{
    if (!j.contains(key) || !j.at(key).is_string())
        throw CatalogueError(context(where, std::string("\"") + key + "\" must be a string"));
    std::string s = j.at(key).get<std::string>();
    if (utf16Length(s) > maxUnits)
        throw CatalogueError(context(where, std::string("\"") + key + "\" is longer than " +
                                                std::to_string(maxUnits) + " characters"));
    return s;
}

// Absent and JSON null both mean not given; any other value that is not a string is refused
// through requireString rather than ignored.
std::optional<std::string> optionalString(const json& j, const char* key, const std::string& where,
                                          std::size_t maxUnits)
{
    if (!j.contains(key) || j.at(key).is_null())
        return std::nullopt;
    return requireString(j, key, where, maxUnits);
}

// Callers check that the key is present first: `at` on a missing key throws the JSON library's own
// exception, not a CatalogueError.
std::int64_t requireKb(const json& j, const char* key, const std::string& where)
{
    if (!j.at(key).is_number_integer())
        throw CatalogueError(context(where, std::string("\"") + key + "\" must be an integer"));
    const auto v = j.at(key).get<std::int64_t>();
    // 2^31 pages of 8 KB is the largest file the server can describe.
    if (v < 0 || v > (std::int64_t{1} << 34))
        throw CatalogueError(context(where, std::string("\"") + key + "\" is out of range"));
    return v;
}

// Null counts as absent and yields `fallback`; a string such as "true" is refused, not converted.
bool optionalBool(const json& j, const char* key, const std::string& where, bool fallback)
{
    if (!j.contains(key) || j.at(key).is_null())
        return fallback;
    if (!j.at(key).is_boolean())
        throw CatalogueError(context(where, std::string("\"") + key + "\" must be true or false"));
    return j.at(key).get<bool>();
}

// Used for the delays given in seconds: absent or null gives 0, so the fault stays off; the bounds
// are inclusive, from 0 to one hour.
double delaySeconds(const json& faults, const char* key)
{
    if (!faults.contains(key) || faults.at(key).is_null())
        return 0;
    if (!faults.at(key).is_number())
        throw CatalogueError(std::string("faults.") + key + " must be a number");
    const double v = faults.at(key).get<double>();
    if (!(v >= 0 && v <= 3600))
        throw CatalogueError(std::string("faults.") + key + " must be between 0 and 3600");
    return v;
}

// Matching ignores ASCII case and the upper-case form is what gets stored, so "full" becomes
// "FULL"; the refusal quotes the value as it was written.
std::string upperChoice(const std::string& value, std::initializer_list<const char*> allowed,
                        const std::string& what)
{
    const std::string up = toUpperAscii(value);
    for (const char* a : allowed)
        if (up == a)
            return up;
    throw CatalogueError(what + " has an unknown value \"" + value + "\"");
}

// A name as an error line shows it: control characters escaped, so that a refusal stays one
// line whatever the catalogue holds (database names with tabs are legal and tested).
std::string printable(const std::string& name)
{
    // Only control characters change; bytes from 0x80 up pass through, so UTF-8 names stay
    // readable. Byte 0x01 becomes \x01 and 0x7f becomes \x7f.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char ch : name) {
        const auto u = static_cast<unsigned char>(ch);
        if (ch == '\t')
            out += "\\t";
        else if (ch == '\n')
            out += "\\n";
        else if (ch == '\r')
            out += "\\r";
        else if (u < 0x20 || u == 0x7f)
            out += std::string("\\x") + kHex[u >> 4] + kHex[u & 15];
        else
            out += ch;
    }
    return out;
}

// A database or file name as the server would hold it: any characters but NUL (a blank, a tab or
// a line break at the start is part of the name), and not empty once the trailing blanks that
// the server ignores are gone.
void checkName(const std::string& name, const std::string& where, const char* what)
{
    // find_first_not_of fails on an empty string as well, so "" and "   " are both refused; a name
    // of a lone tab passes, since only blanks count here.
    if (name.find_first_not_of(' ') == std::string::npos)
        throw CatalogueError(context(where, std::string("a ") + what + " name is empty"));
    if (name.find('\0') != std::string::npos)
        throw CatalogueError(context(where, std::string("the ") + what + " name '" +
                                                printable(name) + "' holds a NUL character"));
}

// Refuses two names that the server would take for one (case and trailing blanks aside).
template <typename Items>
void checkDistinct(const Items& items, const std::string& where, const char* what)
{
    // Each folded key maps to the first name that produced it, so that the refusal can quote both
    // spellings.
    std::unordered_map<std::string, const std::string*> seen;
    for (const auto& item : items) {
        const std::string& name = item.name;
        // Only trailing blanks are cut before folding: "Sales " and "sales" collide, while "
        // sales" stays a different name.
        const std::string key = sqlFold(name.substr(0, name.find_last_not_of(' ') + 1));
        const auto [at, added] = seen.emplace(key, &name);
        if (!added)
            throw CatalogueError(context(where, std::string(what) + " '" + printable(*at->second) +
                                                    "' and '" + printable(name) +
                                                    "' are one name for the server"));
    }
}

// What a generation has is the generation table's to say (Generation.h); a refusal also names
// the release that brought the missing thing.
using Feature = std::function<bool(const Generation&)>;

// Probes each release from the oldest upward with a Generation on which only `release` is set, and
// returns the first one that has the feature.
std::optional<Generation> firstWith(const Feature& has)
{
    for (int r = 0; r <= static_cast<int>(Release::Sql2022); ++r) {
        Generation g;
        g.release = static_cast<Release>(r);
        if (has(g))
            return g;
    }
    return std::nullopt;
}

// Passes silently when `g` has the feature; otherwise the refusal names the first release that has
// it, or says that none does, and then this catalogue's release.
void requireGeneration(const Generation& g, const Feature& has, const std::string& where,
                       const std::string& what)
{
    if (has(g))
        return;
    const std::optional<Generation> first = firstWith(has);
    throw CatalogueError(where + ": " + what +
                         (first ? " came with SQL Server " + first->releaseName()
                                : std::string(" is in no generation")) +
                         "; this catalogue's server is " + g.releaseName());
}

// Reads a reason for holding the log: one that sys.databases knows and the generation has.
std::string logReason(const std::string& value, const Generation& g, const std::string& where,
                      const char* key)
{
    // Two checks in order: a reason that no release knows is refused as an unknown value, while
    // one that only a later release knows is refused by requireGeneration, which names that
    // release.
    const std::string up = toUpperAscii(value);
    const Feature knows = [&up](const Generation& x) { return x.knowsLogReuseWait(up); };
    if (!firstWith(knows))
        throw CatalogueError(where + ": \"" + key + "\" has an unknown value \"" + value + "\"");
    requireGeneration(g, knows, where, std::string("\"") + key + "\" " + up);
    return up;
}

// A name as SQL Server Setup accepts it for a named instance: 1 to 16 characters, a letter or
// an underscore first, then letters, digits, "_" and "$"; not a name that Setup keeps for
// itself. Only ASCII letters: the SQL Browser answers in the machine's ANSI code page, in which
// ASCII reads the same everywhere.
std::string checkedInstance(const std::string& name)
{
    // The underscore counts as a letter here, so it may also stand first.
    const auto letter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    const auto follower = [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '$'; };
    // `name.size()` counts bytes, but any byte outside ASCII fails `letter` and `follower`, so the
    // limit of 16 is in characters; an empty name is refused as well.
    const bool shaped = !name.empty() && name.size() <= 16 && letter(name.front()) &&
                        std::all_of(name.begin() + 1, name.end(), follower);
    if (!shaped)
        throw CatalogueError("\"instance\" '" + printable(name) +
                             "' is no instance name: 1 to 16 letters, digits, _ or $, a letter "
                             "or _ first");
    // The kept names compare without regard to ASCII case, so "mssqlserver" and "Default" are
    // refused too.
    for (const char* reserved : {"MSSQLSERVER", "DEFAULT"})
        if (iequalsAscii(name, reserved))
            throw CatalogueError("\"instance\" '" + name +
                                 "' is kept for the default instance; leave \"instance\" out");
    return name;
}

// The reasons that a log truncation clears; "holds_log" describes a hold that outlasts truncation,
// so parseDatabase refuses these three for it.
bool truncationClears(const std::string& reason)
{
    return reason == "NOTHING" || reason == "CHECKPOINT" || reason == "LOG_BACKUP";
}

// A whole number of kilobytes in a VLF description, at least `least`.
std::int64_t vlfKb(const json& j, const char* key, const std::string& where, std::int64_t least)
{
    // Missing, non-integer, too small and not a multiple of 8 all get the same refusal: 1000
    // passes as 125 pages, 1004 does not.
    if (!j.contains(key) || !j.at(key).is_number_integer() ||
        j.at(key).get<std::int64_t>() < least || j.at(key).get<std::int64_t>() % 8 != 0)
        throw CatalogueError(context(where, std::string("\"") + key +
                                                "\" must be a whole number of 8-KB pages, at "
                                                "least " +
                                                std::to_string(least)));
    return j.at(key).get<std::int64_t>();
}

// "vlfs": the VLFs in file order, each entry one VLF or, with "count", that many alike; their
// sizes and the header make the file's size.
std::vector<Vlf> listedVlfs(const json& list, std::int64_t sizeKb, const std::string& where)
{
    if (!list.is_array() || list.empty())
        throw CatalogueError(context(where, "\"vlfs\" must be a list of VLFs"));
    std::vector<Vlf> vlfs;
    // The file's size covers the log header as well as every VLF, so the running total starts with
    // the header.
    std::int64_t total = kLogHeaderKb;
    for (const json& v : list) {
        if (!v.is_object())
            throw CatalogueError(context(where, "a VLF of \"vlfs\" must be an object"));
        const std::string vwhere = where + ", VLF " + std::to_string(vlfs.size());
        Vlf vlf;
        vlf.sizeKb = vlfKb(v, "size_kb", vwhere, 8);
        vlf.active = optionalBool(v, "active", vwhere, false);
        std::int64_t count = 1;
        // Each VLF takes at least one 8-KB page, so `count` may not exceed the file's pages,
        // sizeKb / 8.
        if (v.contains("count")) {
            const json& c = v.at("count");
            if (!c.is_number_integer() || c.get<std::int64_t>() < 1 ||
                c.get<std::int64_t>() > sizeKb / 8)
                throw CatalogueError(
                    context(vwhere, "\"count\" must be a number of VLFs that the file can hold"));
            count = c.get<std::int64_t>();
        }
        // The loop stops at the first entry that overshoots the file, before copying it, so a
        // large `count` is never inserted; the check after the loop then refuses with the total
        // reached.
        total += vlf.sizeKb * count;
        if (total > sizeKb)
            break; // refused below
        // The copies share the entry's size and active flag; their sequence numbers are set later,
        // by numberVlfs in parseDatabase.
        vlfs.insert(vlfs.end(), static_cast<std::size_t>(count), vlf);
    }
    // A 1032-KB file holds the 8-KB header and four VLFs of 256 KB; listing only three gives 776
    // KB and is refused.
    if (total != sizeKb)
        throw CatalogueError(context(where, "\"vlfs\" and the 8-KB header make " +
                                                std::to_string(total) + " KB, but \"size_kb\" is " +
                                                std::to_string(sizeKb)));
    return vlfs;
}

// "vlf": VLFs of one size counted from the file's start, the active ones a run of them that may
// go round from the file's last VLF to its first.
std::vector<Vlf> compactVlfs(const json& j, std::int64_t sizeKb, std::int64_t usedKb,
                             const std::string& where)
{
    if (!j.is_object())
        throw CatalogueError(context(where, "\"vlf\" must be an object"));
    // Compact VLFs must be at least 16 KB, while listed ones may be a single 8-KB page.
    const std::int64_t each = vlfKb(j, "size_kb", where + ", \"vlf\"", 16);
    // fixedVlfs cuts the file into VLFs of `each` KB; an empty result means that not even one
    // fits.
    std::vector<Vlf> vlfs = fixedVlfs(sizeKb, each);
    if (vlfs.empty())
        throw CatalogueError(
            context(where, "\"vlf\" of " + std::to_string(each) + " KB is larger than the file"));
    const bool from = j.contains("active_from") && !j.at("active_from").is_null();
    const bool count = j.contains("active_count") && !j.at("active_count").is_null();
    // A start without a length, or a length without a start, is refused; with neither, the active
    // VLFs are laid from the start far enough to cover usedKb.
    if (from != count)
        throw CatalogueError(
            context(where, "\"vlf\" needs \"active_from\" and \"active_count\" together"));
    if (!from) {
        activateFromStart(vlfs, usedKb);
        return vlfs;
    }
    const json& f = j.at("active_from");
    const json& c = j.at("active_count");
    const auto n = static_cast<std::int64_t>(vlfs.size());
    if (!f.is_number_integer() || f.get<std::int64_t>() < 0 || f.get<std::int64_t>() >= n)
        throw CatalogueError(context(where, "\"active_from\" must be a VLF of the file, 0 to " +
                                                std::to_string(n - 1)));
    if (!c.is_number_integer() || c.get<std::int64_t>() < 1 || c.get<std::int64_t>() > n)
        throw CatalogueError(context(where, "\"active_count\" must be 1 to " + std::to_string(n)));
    // The run may go round: with 8 VLFs, active_from 6 and active_count 4 make VLFs 6, 7, 0 and 1
    // active.
    activateRun(vlfs, static_cast<std::size_t>(f.get<std::int64_t>()),
                static_cast<std::size_t>(c.get<std::int64_t>()));
    return vlfs;
}

// A log file's VLFs: as the catalogue describes them, or as the server cut the file when it
// created it, active as far as its used space reaches.
void readVlfs(const json& j, DbFile& f, bool usedGiven, const Generation& g,
              const std::string& where)
{
    // Null counts as absent for both keys, so "vlf": null may stand beside a "vlfs" list.
    const bool listed = j.contains("vlfs") && !j.at("vlfs").is_null();
    const bool compact = j.contains("vlf") && !j.at("vlf").is_null();
    // Data files carry no VLFs; a description of them on a data file is refused rather than
    // ignored.
    if (!f.isLog) {
        if (listed || compact)
            throw CatalogueError(context(where, std::string("\"") + (listed ? "vlfs" : "vlf") +
                                                    "\" is for log files only"));
        return;
    }
    if (listed && compact)
        throw CatalogueError(context(where, "\"vlfs\" and \"vlf\" exclude each other"));
    if (listed)
        f.vlfs = listedVlfs(j.at("vlfs"), f.sizeKb, where);
    else if (compact)
        f.vlfs = compactVlfs(j.at("vlf"), f.sizeKb, f.usedKb, where);
    else {
        // With no description, the file is cut as this generation would cut a new file of that
        // size, and its used space marks the active VLFs from the start.
        f.vlfs = evenVlfs(f.sizeKb, vlfCountForNewFile(f.sizeKb, g));
        activateFromStart(f.vlfs, f.usedKb);
    }
    // Only described layouts are checked for a contiguous active run; a layout with no active VLF
    // at all passes.
    if ((listed || compact) && !activeRun(f.vlfs) && activeKb(f.vlfs) > 0)
        throw CatalogueError(context(where, "the active VLFs must follow each other (going "
                                            "round from the file's last VLF to its first)"));
    // A log whose VLFs say what is active holds that much unless the catalogue says otherwise.
    if (!usedGiven && (listed || compact))
        f.usedKb = activeKb(f.vlfs);
}

// `index` is the file's position in the list, used for its default id; `where` names the database
// for the messages.
DbFile parseFile(const json& j, std::size_t index, const Generation& g, const std::string& where)
{
    if (!j.is_object())
        throw CatalogueError(context(where, "a file must be an object"));
    DbFile f;
    f.name = requireString(j, "name", where, kMaxNameUnits);
    checkName(f.name, where, "file");
    // From here on, the messages name the file as well as its database.
    const std::string fwhere = where + ", file '" + printable(f.name) + "'";
    f.fileName = optionalString(j, "filename", fwhere, kMaxFileNameUnits).value_or("");
    f.sizeText = optionalString(j, "size", fwhere, kMaxTextUnits);
    if (!j.contains("size_kb"))
        throw CatalogueError(context(fwhere, "\"size_kb\" is required"));
    f.sizeKb = requireKb(j, "size_kb", fwhere);
    if (auto s = optionalString(j, "maxsize", fwhere, kMaxTextUnits))
        f.maxSize = *s;
    if (auto s = optionalString(j, "growth", fwhere, kMaxTextUnits))
        f.growth = *s;
    if (auto s = optionalString(j, "usage", fwhere, 9))
        f.usage = *s;
    // An explicit "type" wins; without one, a usage that holds LOG in any case, such as "log
    // only", makes the file a log.
    if (auto t = optionalString(j, "type", fwhere, 16))
        f.isLog = upperChoice(*t, {"LOG", "DATA"}, fwhere + " \"type\"") == "LOG";
    else
        f.isLog = toUpperAscii(f.usage).find("LOG") != std::string::npos;
    // Defaults chosen so that an unspecified log can be emptied and shrunk to 512 KB (the
    // server's smallest log), while an unspecified data file is full and stays as it is.
    f.minKb = j.contains("min_kb") ? requireKb(j, "min_kb", fwhere) : (f.isLog ? 512 : f.sizeKb);
    // A log defaults to empty and a data file to full; whether used_kb was given also goes to
    // readVlfs, so that a described VLF layout does not overwrite it.
    f.usedKb = j.contains("used_kb") ? requireKb(j, "used_kb", fwhere) : (f.isLog ? 0 : f.sizeKb);
    // Default ids follow list position from 1, so an explicit id can meet a default one;
    // checkDatabase refuses any id held twice.
    if (j.contains("fileid")) {
        if (!j.at("fileid").is_number_integer() || j.at("fileid").get<int>() < 1 ||
            j.at("fileid").get<int>() > 32767)
            throw CatalogueError(context(fwhere, "\"fileid\" must be between 1 and 32767"));
        f.fileId = j.at("fileid").get<int>();
    } else {
        f.fileId = static_cast<int>(index + 1);
    }
    // A "filegroup" that is present but null leaves even a data file with none; only an absent key
    // gives a data file PRIMARY, and a log file gets no default.
    if (j.contains("filegroup"))
        f.fileGroup = optionalString(j, "filegroup", fwhere, kMaxNameUnits);
    else if (!f.isLog)
        f.fileGroup = "PRIMARY";
    // The VLFs come last because they need isLog, sizeKb and usedKb already set.
    readVlfs(j, f, j.contains("used_kb"), g, fwhere);
    return f;
}

// The fields of one database, each valid on its own and for the generation.
Database parseDatabase(const json& j, std::size_t index, const Generation& g)
{
    if (!j.is_object())
        throw CatalogueError("a database must be an object");
    Database d;
    d.name = requireString(j, "name", "", kMaxNameUnits);
    checkName(d.name, "", "database");
    const std::string where = "database '" + printable(d.name) + "'";
    // The default id is the list position counted from 1; an explicit dbid replaces it.
    d.id = static_cast<int>(index + 1);
    if (j.contains("dbid")) {
        if (!j.at("dbid").is_number_integer() || j.at("dbid").get<int>() < 1 ||
            j.at("dbid").get<int>() > 32767)
            throw CatalogueError(where + ": \"dbid\" must be between 1 and 32767");
        d.id = j.at("dbid").get<int>();
    }
    if (auto r = optionalString(j, "recovery", where, 16))
        d.recovery = upperChoice(*r, {"SIMPLE", "FULL", "BULK_LOGGED"}, where + ": \"recovery\"");
    // "holds_log" describes what keeps the log from being reused, so a reason that truncation
    // clears, such as LOG_BACKUP, is refused for it.
    if (auto h = optionalString(j, "holds_log", where, 60)) {
        d.holdsLog = logReason(*h, g, where, "holds_log");
        if (truncationClears(d.holdsLog))
            throw CatalogueError(where + ": \"holds_log\" " + d.holdsLog +
                                 " is cleared by a truncation; leave \"holds_log\" out or "
                                 "set \"log_reuse_wait\"");
    }
    // What holds the log is also what the server reports, unless the catalogue says otherwise.
    if (auto w = optionalString(j, "log_reuse_wait", where, 60))
        d.logReuseWait = logReason(*w, g, where, "log_reuse_wait");
    else if (!d.holdsLog.empty())
        d.logReuseWait = d.holdsLog;
    // The generation is checked before emptiness, so on an older release even an empty name gets
    // the refusal that names the release with availability groups.
    if (auto ag = optionalString(j, "availability_group", where, kMaxNameUnits)) {
        requireGeneration(g, &Generation::hasAvailabilityGroups, where, "\"availability_group\"");
        if (ag->empty())
            throw CatalogueError(where + ": \"availability_group\" is empty");
        d.availabilityGroup = *ag;
    }
    d.mirrored = optionalBool(j, "mirrored", where, false);
    if (d.mirrored)
        requireGeneration(g, &Generation::hasDatabaseMirroring, where, "\"mirrored\"");
    // Owners are only collected here; checkDatabase later confirms that each one names a login.
    if (j.contains("owners") && !j.at("owners").is_null()) {
        const json& o = j.at("owners");
        if (!o.is_array())
            throw CatalogueError(where + ": \"owners\" must be a list of login names");
        for (const json& name : o) {
            if (!name.is_string() || utf16Length(name.get<std::string>()) > kMaxNameUnits)
                throw CatalogueError(where + ": \"owners\" must be a list of login names");
            d.owners.push_back(name.get<std::string>());
        }
    }
    // `full_backup` is the field's name; `database_backup`, its first name, is still read.
    d.databaseBackup = optionalBool(j, "full_backup", where, true);
    if (j.contains("database_backup") && !j.at("database_backup").is_null()) {
        const bool old = optionalBool(j, "database_backup", where, true);
        if (j.contains("full_backup") && !j.at("full_backup").is_null() && old != d.databaseBackup)
            throw CatalogueError(where + ": \"full_backup\" and \"database_backup\" (its old "
                                         "name) disagree");
        d.databaseBackup = old;
    }
    d.dboptionDenied = optionalBool(j, "dboption_denied", where, false);
    // Files are optional, and a database without them has no log file and so no VLFs to number.
    if (j.contains("files")) {
        if (!j.at("files").is_array())
            throw CatalogueError(where + ": \"files\" must be an array");
        for (std::size_t i = 0; i < j.at("files").size(); ++i)
            d.files.push_back(parseFile(j.at("files").at(i), i, g, where));
    }
    // The log's sequence numbers run on from one log file to the next.
    std::int64_t seqNo = kFirstVlfSeqNo + d.id;
    // Each log file continues from the number that the one before it returned; database 5 starts
    // at 35.
    for (DbFile& f : d.files)
        if (f.isLog)
            seqNo = numberVlfs(f.vlfs, seqNo);
    return d;
}

// What the fields of a database must agree on, with each other and with the logins.
void checkDatabase(const Database& d, const Catalogue& c)
{
    // Checks what the parse of a single database cannot: combinations of its own fields and the
    // logins it names.
    const std::string where = "database '" + printable(d.name) + "'";
    if (d.mirrored && !d.availabilityGroup.empty())
        throw CatalogueError(where + ": \"mirrored\" and \"availability_group\" exclude each "
                                     "other; a database is in one or the other");
    // Mirroring and availability groups need the full recovery model (the server refuses
    // to switch such a database with 1468).
    const char* partnership = d.mirrored                     ? "\"mirrored\""
                              : !d.availabilityGroup.empty() ? "\"availability_group\""
                                                             : nullptr;
    // Only the FULL model passes: "mirrored": true with "recovery" SIMPLE is refused, with the
    // model named in the message.
    if (partnership && d.recovery != "FULL")
        throw CatalogueError(where + ": " + partnership + " needs \"recovery\" FULL, not " +
                             d.recovery);
    // Both reason fields are checked, since "log_reuse_wait" may be given on its own and need not
    // copy "holds_log".
    const std::pair<const char*, const std::string*> reasons[] = {
        {"holds_log", &d.holdsLog}, {"log_reuse_wait", &d.logReuseWait}};
    for (const auto& [key, reason] : reasons) {
        if (*reason == "AVAILABILITY_REPLICA" && d.availabilityGroup.empty())
            throw CatalogueError(where + ": \"" + key +
                                 "\" AVAILABILITY_REPLICA needs an \"availability_group\"");
        if (*reason == "DATABASE_MIRRORING" && !d.mirrored)
            throw CatalogueError(where + ": \"" + key +
                                 "\" DATABASE_MIRRORING needs \"mirrored\": true");
    }
    // File names are folded as database names are: case and trailing blanks aside.
    checkDistinct(d.files, where, "files");
    // sp_helpfile, sys.database_files and the VLFs' rows tell the files apart by their ids.
    std::unordered_map<int, const std::string*> ids;
    // Ids must differ across all the database's files, a data file and a log file included.
    for (const DbFile& f : d.files)
        if (const auto [at, added] = ids.emplace(f.fileId, &f.name); !added)
            throw CatalogueError(where + ": files '" + printable(*at->second) + "' and '" +
                                 printable(f.name) + "' have the same \"fileid\" " +
                                 std::to_string(f.fileId));
    // Owners are matched through findLogin with sqlEquals, so they may differ from the login's
    // name in case.
    for (const std::string& owner : d.owners)
        if (!c.findLogin(owner))
            throw CatalogueError(where + ": \"owners\" names '" + printable(owner) +
                                 "', which is not a login");
}

// Accepts four shapes: null keeps the default fault; true fails every time (-1) and false never
// (0); an integer fails that many times; an object sets the count with "times", every time when
// absent, along with the error it raises.
ListQueryFault parseListFault(const json& v)
{
    ListQueryFault f;
    if (v.is_null())
        return f;
    if (v.is_boolean()) {
        f.remaining = v.get<bool>() ? -1 : 0;
        return f;
    }
    if (v.is_number_integer()) {
        f.remaining = v.get<std::int64_t>();
        if (f.remaining < 0)
            throw CatalogueError("faults.fail_list_query must not be negative");
        return f;
    }
    if (!v.is_object())
        throw CatalogueError("faults.fail_list_query must be a boolean, an integer or an object");
    f.remaining = -1;
    if (v.contains("times") && !v.at("times").is_null()) {
        if (!v.at("times").is_number_integer() || v.at("times").get<std::int64_t>() < 0)
            throw CatalogueError("faults.fail_list_query.times must be a whole number");
        f.remaining = v.at("times").get<std::int64_t>();
    }
    // A key that is absent leaves the default of ListQueryFault; a present one must be an integer
    // within the given inclusive range.
    auto intField = [&](const char* key, int& out, int lo, int hi) {
        if (!v.contains(key))
            return;
        if (!v.at(key).is_number_integer() || v.at(key).get<int>() < lo ||
            v.at(key).get<int>() > hi)
            throw CatalogueError(std::string("faults.fail_list_query.") + key + " is out of range");
        out = v.at(key).get<int>();
    };
    // The raised error's number must be positive, its severity 11 to 25 and its state 0 to 255.
    intField("number", f.number, 1, 2147483647);
    intField("severity", f.severity, 11, 25);
    intField("state", f.state, 0, 255);
    f.message = optionalString(v, "message", "faults.fail_list_query", kMaxTextUnits).value_or("");
    // Without "after_rows" the default of ListQueryFault stands; with it, any whole number from 0
    // up is taken.
    if (v.contains("after_rows")) {
        if (!v.at("after_rows").is_number_integer() || v.at("after_rows").get<std::int64_t>() < 0)
            throw CatalogueError("faults.fail_list_query.after_rows must be a whole number");
        f.afterRows = v.at("after_rows").get<std::int64_t>();
    }
    return f;
}

// A batch number or a list of them, server-wide and counted from 1; absent or null: none.
std::vector<std::int64_t> batchNumbers(const json& faults, const char* key)
{
    // A single number is wrapped in a list so that both shapes go through one check: 3 and [3]
    // give the same result. Order and repeats are kept as written.
    std::vector<std::int64_t> numbers;
    if (!faults.contains(key) || faults.at(key).is_null())
        return numbers;
    const json& d = faults.at(key);
    const json list = d.is_array() ? d : json::array({d});
    for (const json& n : list) {
        if (!n.is_number_integer() || n.get<std::int64_t>() < 1)
            throw CatalogueError(std::string("faults.") + key +
                                 " must hold batch numbers from 1 on");
        numbers.push_back(n.get<std::int64_t>());
    }
    return numbers;
}

// Null means no faults; each key is optional and, when absent, keeps the default that Faults
// holds.
Faults parseFaults(const json& j)
{
    Faults f;
    if (j.is_null())
        return f;
    if (!j.is_object())
        throw CatalogueError("\"faults\" must be an object");
    f.loginDelaySeconds = delaySeconds(j, "login_delay_s");
    f.batchDelaySeconds = delaySeconds(j, "batch_delay_s");
    f.checkpointDelaySeconds = delaySeconds(j, "checkpoint_delay_s");
    f.shrinkSeconds = delaySeconds(j, "shrink_seconds");
    f.backupSeconds = delaySeconds(j, "backup_seconds");
    if (j.contains("growth_delay_ms") && !j.at("growth_delay_ms").is_null()) {
        const json& d = j.at("growth_delay_ms");
        if (!d.is_number() || !(d.get<double>() >= 0 && d.get<double>() <= 3600000))
            throw CatalogueError("faults.growth_delay_ms must be a number from 0 to 3600000");
        // The delay is given in milliseconds but kept in seconds like the others: 250 becomes
        // 0.25.
        f.growthDelaySeconds = d.get<double>() / 1000.0;
    }
    if (j.contains("growth_disk_full_after") && !j.at("growth_disk_full_after").is_null()) {
        const json& k = j.at("growth_disk_full_after");
        if (!k.is_number_integer() || k.get<std::int64_t>() < 0)
            throw CatalogueError("faults.growth_disk_full_after must be a whole number from 0 on");
        f.growthDiskFullAfter = k.get<std::int64_t>();
    }
    if (j.contains("checkpoint_drops") && !j.at("checkpoint_drops").is_null()) {
        if (!j.at("checkpoint_drops").is_boolean())
            throw CatalogueError("faults.checkpoint_drops must be true or false");
        f.checkpointDrops = j.at("checkpoint_drops").get<bool>();
    }
    f.dropOnBatches = batchNumbers(j, "drop_on_batch");
    if (j.contains("fail_list_query"))
        f.failListQuery = parseListFault(j.at("fail_list_query"));
    f.delayBatches = batchNumbers(j, "delay_batches");
    if (j.contains("backup_os_error") && !j.at("backup_os_error").is_null()) {
        const json& e = j.at("backup_os_error");
        // Only OS error numbers that osErrorText can describe are taken, and the refusal lists
        // them.
        if (!e.is_number_integer() || !osErrorText(e.get<int>()))
            throw CatalogueError("faults.backup_os_error must be one of " + osErrorNumbers());
        f.backupOsError = e.get<int>();
    }
    if (j.contains("helpfile_omit") && !j.at("helpfile_omit").is_null()) {
        const json& o = j.at("helpfile_omit");
        if (!o.is_array())
            throw CatalogueError("faults.helpfile_omit must be a list of column names");
        for (const json& c : o) {
            // Each column name is limited to 128 bytes here, where the other names are counted in
            // UTF-16 units.
            if (!c.is_string() || c.get<std::string>().size() > 128)
                throw CatalogueError("faults.helpfile_omit must be a list of column names");
            f.helpfileOmit.push_back(c.get<std::string>());
        }
    }
    return f;
}

// The catalogue's "engine_edition", 0 when not given. SERVERPROPERTY('EngineEdition') answers
// 1 to 12 (2 Standard, 3 Enterprise, 4 Express, 5 Azure SQL Database, 8 Managed Instance, …).
int givenEngineEdition(const json& j)
{
    // 0 stands for "not given"; valid editions start at 1, so the two never meet.
    if (!j.contains("engine_edition") || j.at("engine_edition").is_null())
        return 0;
    const json& e = j.at("engine_edition");
    if (!e.is_number_integer() || e.get<std::int64_t>() < 1 || e.get<std::int64_t>() > 12)
        throw CatalogueError("\"engine_edition\" must be an integer from 1 to 12");
    return e.get<int>();
}

// SERVERPROPERTY('EngineEdition') and SERVERPROPERTY('Edition'), in step with @@VERSION as on a
// real server: the engine edition defaults to the one the text's edition belongs to, and one
// that contradicts the text is refused, naming the field that was given.
void readEdition(const json& j, Catalogue& c, bool versionTextGiven)
{
    // The edition named in the version text implies an engine edition; an Azure text implies none,
    // and when nothing is implied the default is 3.
    const std::string named = editionOf(c.versionText);
    const bool azureText = isAzureVersionText(c.versionText);
    const int implied = azureText ? 0 : engineEditionOf(named);
    c.engineEdition = implied != 0 ? implied : 3;
    const int given = givenEngineEdition(j);
    // An Azure version text needs an Azure engine edition given explicitly; leaving it out is
    // refused too.
    if (azureText && !isAzureEngineEdition(given))
        throw CatalogueError("\"version_text\" is that of SQL Azure, engine edition 5 (Azure SQL "
                             "Database) or 8 (Managed Instance), but \"engine_edition\" is " +
                             (given == 0 ? std::string("not given") : std::to_string(given)));
    if (given != 0) {
        if (isAzureEngineEdition(given) && !azureText)
            throw CatalogueError("\"engine_edition\" " + std::to_string(given) +
                                 " is SQL Azure, whose @@VERSION begins \"Microsoft SQL Azure\", "
                                 "but \"version_text\" says " +
                                 printable(c.versionText.substr(0, c.versionText.find('\n'))));
        // A text naming an edition of engine edition 4 with "engine_edition" 2 is refused; the
        // message blames "version_text" when the catalogue gave one, otherwise "engine_edition",
        // since the text then came from the generation.
        if (implied != 0 && given != implied) {
            const std::string says =
                printable(named) + ", engine edition " + std::to_string(implied);
            if (versionTextGiven)
                throw CatalogueError("\"version_text\" says " + says +
                                     ", but \"engine_edition\" is " + std::to_string(given));
            throw CatalogueError("\"engine_edition\" " + std::to_string(given) +
                                 " contradicts the @@VERSION of this " +
                                 c.generation.releaseName() + " server, which says " + says +
                                 " (a \"version_text\" can name another edition)");
        }
        c.engineEdition = given;
    }
    // The edition's name follows the text when the text implied one; otherwise it comes from the
    // engine edition, as for Azure.
    c.edition = implied != 0 ? named : editionNameOf(c.engineEdition);
}

// The server's folders: its default backup directory and those that exist. A server whose
// paths begin with '/' is a Linux server and compares them as Linux does.
void readDirectories(const json& j, Catalogue& c)
{
    c.backupDirectory =
        optionalString(j, "backup_directory", "", kMaxFileNameUnits).value_or(std::string());
    std::vector<std::string> fileNames;
    for (const Database& d : c.databases)
        for (const DbFile& f : d.files)
            if (!f.fileName.empty())
                fileNames.push_back(f.fileName);
    // The backup directory decides the style of the paths when set, else the first file's path
    // does; with neither, the paths are taken as Windows paths.
    const std::string& sample = !c.backupDirectory.empty() ? c.backupDirectory
                                : fileNames.empty()        ? std::string()
                                                           : fileNames.front();
    c.linuxPaths = !sample.empty() && sample.front() == '/';
    // An explicit list replaces the derived one entirely: neither the backup directory nor the
    // files' folders are added to it.
    if (j.contains("directories") && !j.at("directories").is_null()) {
        const json& dirs = j.at("directories");
        if (!dirs.is_array())
            throw CatalogueError("\"directories\" must be a list of folders");
        for (const json& dir : dirs) {
            if (!dir.is_string() || dir.get<std::string>().empty() ||
                utf16Length(dir.get<std::string>()) > kMaxFileNameUnits)
                throw CatalogueError("\"directories\" must be a list of folders");
            c.directories.push_back(dir.get<std::string>());
        }
        return;
    }
    if (!c.backupDirectory.empty())
        c.directories.push_back(c.backupDirectory);
    // Each file whose name has a folder adds it, so two files in one folder add it twice.
    for (const std::string& name : fileNames)
        if (std::string folder = folderOf(name, c.linuxPaths); !folder.empty())
            c.directories.push_back(std::move(folder));
}

} // namespace

std::string DbFile::sizeForDisplay() const
{
    // The catalogue's own size text wins; otherwise 1024 is shown as "1024 KB".
    return sizeText ? *sizeText : std::to_string(sizeKb) + " KB";
}

namespace {

// A leading whole number of a text such as "65536 KB" or "10%", and what follows it, blanks
// skipped. None when the text does not start with digits or the number is absurdly long.
std::optional<std::pair<std::int64_t, std::string>> leadingNumber(const std::string& text)
{
    // More than 15 digits gives none, which keeps stoll from overflowing. " 65536 kb" gives 65536
    // and "KB"; "10%" gives 10 and "%".
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    if (i == start || i - start > 15)
        return std::nullopt;
    const std::int64_t n = std::stoll(text.substr(start, i - start));
    while (i < text.size() && text[i] == ' ')
        ++i;
    std::size_t end = text.size();
    while (end > i && text[end - 1] == ' ')
        --end;
    return std::pair{n, toUpperAscii(text.substr(i, end - i))};
}

// No unit means KB, so "512" gives 512; an unknown unit such as "PAGES" gives none.
std::optional<std::int64_t> kbOf(std::int64_t n, const std::string& unit)
{
    if (unit.empty() || unit == "KB")
        return n;
    if (unit == "MB")
        return n * 1024;
    if (unit == "GB")
        return n * 1024 * 1024;
    if (unit == "TB")
        return n * 1024 * 1024 * 1024;
    return std::nullopt;
}

} // namespace

// A text such as "UNLIMITED" has no leading number and so gives no size in KB.
std::optional<std::int64_t> DbFile::maxSizeKb() const
{
    const auto n = leadingNumber(maxSize);
    return n ? kbOf(n->first, n->second) : std::nullopt;
}

// "10%" gives a growth of 10 percent and "64 MB" one of 65536 KB; an unknown unit gives 0 KB, and
// text without a leading number gives the default Growth.
DbFile::Growth DbFile::growthSetting() const
{
    const auto n = leadingNumber(growth);
    if (!n)
        return {};
    if (n->second == "%")
        return {true, n->first};
    return {false, kbOf(n->first, n->second).value_or(0)};
}

Catalogue Catalogue::fromJson(const json& j)
{
    if (!j.is_object())
        throw CatalogueError("the catalogue must be a JSON object");
    Catalogue c;
    // The engine edition is read first because an Azure catalogue may leave out "version".
    const bool azure = isAzureEngineEdition(givenEngineEdition(j));
    c.version = azure && !j.contains("version") ? std::string(kAzureProductVersion)
                                                : requireString(j, "version", "", 32);
    // A version that fromVersion cannot read comes back as invalid_argument and becomes a
    // CatalogueError here.
    try {
        c.generation = Generation::fromVersion(c.version);
    } catch (const std::invalid_argument& e) {
        throw CatalogueError(e.what());
    }
    if (azure) {
        // The services say 12.0 whatever their engine is, and have what the newest
        // generation has.
        if (c.generation.major != 12 || c.generation.minor != 0)
            throw CatalogueError("\"engine_edition\" " + std::to_string(givenEngineEdition(j)) +
                                 " is SQL Azure, whose version is 12.0 (" +
                                 std::string(kAzureProductVersion) + "), not " + c.version);
    }
    // "16.0" alone stands for the product version of a real server of that generation.
    if (std::count(c.version.begin(), c.version.end(), '.') == 1) {
        // "16.0" is replaced by the generation's product version from its row and read again, so
        // that the generation matches the full version.
        c.version = azure ? std::string(kAzureProductVersion) : c.generation.row().productVersion;
        c.generation = Generation::fromVersion(c.version);
    }
    // Set after the version checks, so an Azure server keeps reporting 12.0 while having the
    // newest release's features.
    if (azure) // the services have what the newest generation has
        c.generation.release = Release::Sql2022;
    if (auto s = optionalString(j, "server_name", "", kMaxNameUnits))
        c.serverName = *s;
    if (auto s = optionalString(j, "instance", "", kMaxNameUnits))
        c.instance = checkedInstance(*s);
    const std::optional<std::string> versionText =
        optionalString(j, "version_text", "", kMaxTextUnits);
    // Without "version_text", the text is what this version's server would show, or the Azure
    // text; readEdition then checks the edition against it.
    c.versionText = versionText ? *versionText
                    : azure     ? azureVersionText(c.version)
                                : c.generation.versionText(c.version);
    readEdition(j, c, versionText.has_value());
    // Forced for Azure, none for a 2000 server, at login otherwise; a given "encryption" must
    // match one of the three lower-case words exactly.
    c.encryption = azure                   ? EncryptionSetting::Forced
                   : c.generation.is2000() ? EncryptionSetting::None
                                           : EncryptionSetting::Login;
    if (auto e = optionalString(j, "encryption", "", 16)) {
        if (*e == "none")
            c.encryption = EncryptionSetting::None;
        else if (*e == "login")
            c.encryption = EncryptionSetting::Login;
        else if (*e == "forced")
            c.encryption = EncryptionSetting::Forced;
        else
            throw CatalogueError(
                "\"encryption\" must be \"none\", \"login\" or \"forced\", not \"" + printable(*e) +
                "\"");
    }
    // Without a "logins" key, a sysadmin "sa" with an empty password is made; an empty list leaves
    // the server without any login.
    if (j.contains("logins")) {
        if (!j.at("logins").is_array())
            throw CatalogueError("\"logins\" must be an array");
        for (const json& l : j.at("logins")) {
            if (!l.is_object())
                throw CatalogueError("a login must be an object");
            LoginEntry login;
            login.name = requireString(l, "name", "login", kMaxNameUnits);
            const std::string where = "login '" + printable(login.name) + "'";
            login.password = optionalString(l, "password", where, kMaxNameUnits).value_or("");
            // "sysadmin" defaults to true only for a login named sa, in any case.
            login.sysadmin = optionalBool(l, "sysadmin", where, sqlEquals(login.name, "sa"));
            c.logins.push_back(std::move(login));
        }
    } else {
        c.logins.push_back({"sa", "", true});
    }
    if (!j.contains("databases") || !j.at("databases").is_array())
        throw CatalogueError("\"databases\" must be an array");
    const json& dbs = j.at("databases");
    // Ids default to list positions and an explicit dbid is bounded by the same 32767.
    if (dbs.size() > 32767)
        throw CatalogueError("a server holds at most 32767 databases");
    c.databases.reserve(dbs.size());
    for (std::size_t i = 0; i < dbs.size(); ++i)
        c.databases.push_back(parseDatabase(dbs.at(i), i, c.generation));
    // Names are made distinct before findDatabase is used, since it returns the first match.
    checkDistinct(c.databases, "", "databases");
    if (!c.findDatabase("master"))
        throw CatalogueError("the catalogue needs a database named master");
    // Runs after every database is parsed and the names are known to be distinct, with the logins
    // already read.
    for (const Database& d : c.databases)
        checkDatabase(d, c);
    if (j.contains("faults"))
        c.faults = parseFaults(j.at("faults"));
    // Last, because the folders are drawn from the files of every database.
    readDirectories(j, c);
    return c;
}

Catalogue Catalogue::fromText(const std::string& text)
{
    json j;
    try {
        // A parse error from the JSON library becomes a CatalogueError carrying the library's
        // message.
        j = json::parse(text);
    } catch (const json::exception& e) {
        throw CatalogueError(std::string("not valid JSON: ") + e.what());
    }
    return fromJson(j);
}

Catalogue Catalogue::loadFile(const std::string& path)
{
    // Read in binary mode so that the text reaches the parser byte for byte.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw CatalogueError("cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    try {
        return fromText(ss.str());
    } catch (const CatalogueError& e) {
        throw CatalogueError(path + ": " + e.what());
    }
}

// The first database whose name matches under sqlEquals is returned; checkDistinct makes it the
// only one.
Database* Catalogue::findDatabase(const std::string& name)
{
    for (Database& d : databases)
        if (sqlEquals(d.name, name))
            return &d;
    return nullptr;
}

// Returns the first login whose name matches under sqlEquals, or null when none does.
const LoginEntry* Catalogue::findLogin(const std::string& name) const
{
    for (const LoginEntry& l : logins)
        if (sqlEquals(l.name, name))
            return &l;
    return nullptr;
}

} // namespace testserver
