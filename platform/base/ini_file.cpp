/*
 * Keeps an ini file in memory as a list of its original lines, so that an edit changes only the
 * lines it touches and the others go back to disk as they were. Reads and edits first refresh the
 * document, which reloads the lines when the file's identity on disk has changed. An edit is
 * applied to the lines at once and also queued; a reload replays the queue on the fresh lines, so
 * edits survive a change made by another program. The disk is written only through UpdateFile,
 * called directly or by the destructor, and the queue is emptied once that write has succeeded.
 */
#include "platform/base/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/base/conversions.h"
#include "platform/base/exceptions.h"
#include "platform/base/paths.h"
#include "platform/base/string_utils.h"
#include "platform/base/strings.h"
#include "platform/os/file_layer.h"

namespace {

// Larger files, or files of more lines, are not read as ini files (and
// never overwritten): the settings and language files are far smaller.
constexpr off_t MaxIniFileSize = 16 * 1024 * 1024;
// Bounds memory as well as time: a 16 MB file of bare line breaks passes the size limit, yet would
// need over 16 million TIniLine objects.
constexpr size_t MaxIniLines = 250000;

// lkOther covers blank lines, ";" comments and text without "="; lookups skip them, but they are
// kept and written back.
enum TLineKind { lkOther, lkSection, lkKey };

// One line of the file: its bytes as they stand, and what the reader makes of it.
struct TIniLine {
    std::string Raw;    // without the line break, in the code page
    std::string Break;  // "\r\n", "\n", "\r", or empty for a last line without one
    TLineKind Kind = lkOther;
    std::string Name;    // section or key name, UTF-8, trimmed
    std::string Folded;  // Name folded for comparison
    std::string Value;   // key lines: the value, UTF-8, trimmed and unquoted
};

// The two removing kinds leave Value empty, and ckEraseSection leaves Key empty too.
enum TChangeKind { ckWrite, ckDeleteKey, ckEraseSection };

// One queued edit. Section and Key must already be trimmed, because the Apply methods fold their
// case but do not trim them.
struct TIniChange {
    TChangeKind Kind;
    std::string Section, Key, Value;  // UTF-8
};

// Identity of the file on disk, to notice a change by someone else.
struct TFileIdentity {
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{};
    timespec Changed{};

    // Two missing files count as equal, so a file that stays absent is not loaded again. The
    // change time also catches a rewrite that puts the size and modification time back, and the
    // inode catches a file renamed over the old one.
    bool operator==(const TFileIdentity& o) const {
        if (Exists != o.Exists) return false;
        if (!Exists) return true;
        return Device == o.Device && Inode == o.Inode && Size == o.Size &&
               Modified.tv_sec == o.Modified.tv_sec && Modified.tv_nsec == o.Modified.tv_nsec &&
               Changed.tv_sec == o.Changed.tv_sec && Changed.tv_nsec == o.Changed.tv_nsec;
    }
};

// Call it only after stat succeeded, since it marks the file as existing.
TFileIdentity IdentityOf(const struct stat& st) {
    TFileIdentity id;
    id.Exists = true;
    id.Device = st.st_dev;
    id.Inode = st.st_ino;
    id.Size = st.st_size;
    id.Modified = st.st_mtim;
    id.Changed = st.st_ctim;
    return id;
}

// Strips one matching outer pair only: "a" in quotes becomes a, while a lone quote or a mixed pair
// stays as it is.
std::string Unquote(std::string value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Either character counts, because Parse ends a line at a lone "\r" as well as at "\n".
bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

// The in-memory document behind TIniFile. The Find and Apply methods work on Lines as they stand,
// so the caller runs Refresh first.
class TIniFile::TIniDocument {
public:
    TIniDocument(std::string fileName, TCodePage codePage)
        : FileName(std::move(fileName)), CodePage(codePage) {}

    std::string FileName;
    TCodePage CodePage;
    // The resolved path that was last looked at; Write uses this one, not FileName.
    std::string DiskName;
    TFileIdentity Identity;
    bool Loaded = false;
    bool Unreadable = false;  // exists, but could not be read
    // The break given to inserted lines: the first one found in the file, or this default when the
    // file has none.
    std::string LineBreak = "\r\n";
    std::vector<TIniLine> Lines;
    // Edits already applied to Lines but not yet on disk, oldest first.
    std::vector<TIniChange> Pending;

    // Reads the file again when it changed on disk since the last look, and
    // applies the pending changes on top.
    void Refresh() {
        if (Loaded && Identity.Exists) {
            // the usual case: the file we read is still there, unchanged
            struct stat st {};
            if (stat(DiskName.c_str(), &st) == 0 && IdentityOf(st) == Identity) return;
        }
        // The file is new, changed or gone, so the name is resolved again; it may now lead to
        // another path.
        std::string name = ResolvePath(FileName);
        struct stat st {};
        TFileIdentity now;
        int statError = 0;
        if (stat(name.c_str(), &st) == 0)
            now = IdentityOf(st);
        else
            statError = errno;
        // Reached with a file that is still missing: Lines already hold the pending edits, so
        // nothing is reloaded or replayed.
        if (Loaded && name == DiskName && now == Identity) return;
        DiskName = name;
        Load(now, st, statError);
        // Order matters: writing a key and then deleting it leaves no key, the other way round
        // leaves the value.
        for (const TIniChange& change : Pending) Apply(change);
    }

    // Replaces all loaded state except Pending. `st` is looked at only when the identity says the
    // file exists; `statError` only when it does not.
    void Load(const TFileIdentity& identity, const struct stat& st, int statError) {
        Loaded = true;
        Identity = identity;
        Unreadable = false;
        Lines.clear();
        LineBreak = "\r\n";
        if (!identity.Exists) {
            // missing: empty; a name we cannot even look at counts as unreadable
            Unreadable = statError != ENOENT && statError != ENOTDIR;
            return;
        }
        std::string bytes;
        // Directories and oversized files are turned down before anything is opened.
        if (S_ISDIR(st.st_mode) || st.st_size > MaxIniFileSize || !ReadAll(bytes)) {
            Unreadable = true;
            return;
        }
        if (!Parse(bytes)) {
            // Parse may stop midway, and a partial list must not pass for the whole file.
            Lines.clear();
            Unreadable = true;
        }
    }

    bool ReadAll(std::string& bytes) {
        int fd = FileLayer().Open(DiskName, O_RDONLY, 0);
        if (fd < 0) return false;
        char buf[65536];
        bool ok = true;
        for (int64_t at = 0;;) {
            int64_t n = FileReadFull(fd, buf, sizeof buf, at);
            // A negative count is a read error and zero is the end of the file; both leave the
            // loop, but only the error spoils the result.
            if (n < 0) ok = false;
            if (n <= 0) break;
            bytes.append(buf, static_cast<size_t>(n));
            at += n;
            // Checked again while reading, because the file can grow after stat reported its size.
            if (bytes.size() > static_cast<size_t>(MaxIniFileSize)) {
                ok = false;
                break;
            }
        }
        ::close(fd);
        return ok;
    }

    // Splits without losing a byte: Raw plus Break of the lines, joined in order, gives the input
    // again. "a\r\nb" becomes "a" with "\r\n" and "b" with an empty break; empty input gives no
    // lines. Returns false at the line limit.
    bool Parse(const std::string& bytes) {
        bool breakSeen = false;
        size_t start = 0;
        while (start < bytes.size()) {
            if (Lines.size() >= MaxIniLines) return false;
            size_t end = bytes.find_first_of("\r\n", start);
            TIniLine line;
            if (end == std::string::npos) {
                line.Raw = bytes.substr(start);
                start = bytes.size();
            } else {
                line.Raw = bytes.substr(start, end - start);
                size_t next = end + 1;
                // "\r\n" is taken as one break; otherwise the "\n" would add an empty line.
                if (bytes[end] == '\r' && next < bytes.size() && bytes[next] == '\n') ++next;
                line.Break = bytes.substr(end, next - end);
                start = next;
                if (!breakSeen) {
                    LineBreak = line.Break;
                    breakSeen = true;
                }
            }
            Classify(line);
            Lines.push_back(std::move(line));
        }
        return true;
    }

    // Derives Kind and the names from Raw, so it must run again whenever Raw is changed. Name and
    // Value are left alone on blank, comment and other lines.
    void Classify(TIniLine& line) const {
        std::string text = Trim(CodePageToUtf8(line.Raw, CodePage));
        line.Kind = lkOther;
        if (text.empty() || text[0] == ';') return;
        if (text[0] == '[') {
            // For "[ab]" the bracket is at 3, so two characters from 1 are taken. Without a
            // closing bracket the rest of the line is the name; text after the bracket is ignored.
            size_t close = text.find(']');
            line.Kind = lkSection;
            line.Name = Trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        } else {
            size_t eq = text.find('=');
            if (eq == std::string::npos) return;
            line.Kind = lkKey;
            line.Name = Trim(text.substr(0, eq));
            // Trimmed before unquoting, so blanks inside the quotes survive. Only the first "="
            // splits the line: "a=b=c" is key a with value b=c.
            line.Value = Unquote(Trim(text.substr(eq + 1)));
        }
        line.Folded = FoldCase(line.Name);
    }

    // The first section line of that (folded) name, or -1.
    int FindSection(const std::string& folded) const {
        for (size_t i = 0; i < Lines.size(); ++i)
            if (Lines[i].Kind == lkSection && Lines[i].Folded == folded) return static_cast<int>(i);
        return -1;
    }

    // One past the last line of the section that starts at line `section`.
    size_t SectionEnd(int section) const {
        size_t i = static_cast<size_t>(section) + 1;
        while (i < Lines.size() && Lines[i].Kind != lkSection) ++i;
        return i;
    }

    // The first match in the first section of that name wins. The pointer goes into Lines and is
    // valid only until they change.
    const TIniLine* FindKey(const std::string& section, const std::string& key) const {
        int s = FindSection(FoldCase(Trim(section)));
        if (s < 0) return nullptr;
        std::string folded = FoldCase(Trim(key));
        for (size_t i = static_cast<size_t>(s) + 1, end = SectionEnd(s); i < end; ++i)
            if (Lines[i].Kind == lkKey && Lines[i].Folded == folded) return &Lines[i];
        return nullptr;
    }

    std::string Encode(const std::string& utf8) const { return Utf8ToCodePage(utf8, CodePage); }

    // A new line, with the break the file uses; the line before it gets one too.
    void InsertLine(size_t at, const std::string& utf8) {
        TIniLine line;
        line.Raw = Encode(utf8);
        line.Break = LineBreak;
        Classify(line);
        // Without this, appending "[s]" after an unterminated "a=1" would give the single line
        // "a=1[s]".
        if (at > 0 && Lines[at - 1].Break.empty()) Lines[at - 1].Break = LineBreak;
        Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    }

    void Apply(const TIniChange& change) {
        switch (change.Kind) {
        case ckWrite: ApplyWrite(change); break;
        case ckDeleteKey: ApplyDeleteKey(change); break;
        case ckEraseSection: ApplyEraseSection(change); break;
        }
    }

    // Adds quotes where reading would otherwise alter the value: outer blanks would be trimmed,
    // and a value that is itself quoted would lose its quotes. As Unquote takes off one pair, the
    // original comes back.
    static std::string StoredValue(const std::string& value) {
        bool quote =
            value != Trim(value) || (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                                     value.back() == value.front());
        return quote ? "\"" + value + "\"" : value;
    }

    void ApplyWrite(const TIniChange& change) {
        std::string stored = StoredValue(change.Value);
        int s = FindSection(FoldCase(change.Section));
        // Both lines go to the end of the file, header first.
        if (s < 0) {
            InsertLine(Lines.size(), "[" + change.Section + "]");
            InsertLine(Lines.size(), change.Key + "=" + stored);
            return;
        }
        std::string folded = FoldCase(change.Key);
        size_t end = SectionEnd(s);
        // Starts at the header, so in a section without keys the new line goes right below it.
        size_t lastKey = static_cast<size_t>(s);
        for (size_t i = static_cast<size_t>(s) + 1; i < end; ++i) {
            TIniLine& line = Lines[i];
            if (line.Kind != lkKey) continue;
            lastKey = i;
            if (line.Folded != folded) continue;
            // keep the name as the file spells it, replace what follows "="
            size_t eq = line.Raw.find('=');
            // Spacing before "=" stays too: "Name =old" becomes "Name =new". The first matching
            // key is changed, the same one FindKey reads.
            line.Raw = line.Raw.substr(0, eq + 1) + Encode(stored);
            Classify(line);
            return;
        }
        InsertLine(lastKey + 1, change.Key + "=" + stored);
    }

    // Removes every key of that name in the section; if only the first went, a duplicate further
    // down would become the value read.
    void ApplyDeleteKey(const TIniChange& change) {
        int s = FindSection(FoldCase(change.Section));
        if (s < 0) return;
        std::string folded = FoldCase(change.Key);
        size_t end = SectionEnd(s);
        // Runs backwards so that an erase shifts only lines already visited and `end` needs no
        // update.
        for (size_t i = end; i > static_cast<size_t>(s) + 1; --i)
            if (Lines[i - 1].Kind == lkKey && Lines[i - 1].Folded == folded)
                Lines.erase(Lines.begin() + static_cast<std::ptrdiff_t>(i - 1));
    }

    void ApplyEraseSection(const TIniChange& change) {
        std::string folded = FoldCase(change.Section);
        // Searches afresh after each erase, since the indexes have moved, until no section of that
        // name is left.
        for (int s = FindSection(folded); s >= 0; s = FindSection(folded))
            Lines.erase(Lines.begin() + s, Lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(s)));
    }

    std::string Serialize() const {
        std::string out;
        for (const TIniLine& line : Lines) {
            out += line.Raw;
            out += line.Break;
        }
        return out;
    }

    // Writes the file: a new one directly; an existing one through a
    // temporary file renamed over it (so that a crash or a failed write
    // leaves the old or the new file, never half of one), or in place only
    // when the folder does not allow a new file. Raises EIniFileException.
    void Write() {
        std::string bytes = Serialize();
        std::string error;
        struct stat st {};
        bool exists = stat(DiskName.c_str(), &st) == 0;
        // A missing file has nothing to protect, so it goes straight to WriteInPlace. For an
        // existing one the permission bits are carried over to the replacement.
        TReplaceResult replaced = exists ? WriteReplacing(bytes, st.st_mode & 07777, error) : rrNoTemporary;
        // rrFailed does not fall back to writing in place: the old file is still whole and should
        // stay so.
        if (replaced == rrFailed || (replaced == rrNoTemporary && !WriteInPlace(bytes, error)))
            throw EIniFileException("Unable to write to \"" + FileName + "\": " + error);
        // Takes the new identity, so that the next Refresh does not mistake this write for someone
        // else's change.
        if (stat(DiskName.c_str(), &st) == 0) Identity = IdentityOf(st);
    }

    enum TReplaceResult { rrWritten, rrNoTemporary, rrFailed };

    // A new name beside the file, created exclusively; -1 when the folder
    // takes no new file.
    int CreateTemporary(std::string& temp, std::string& error) {
        // Shared by all documents of the process; together with the process id it keeps their
        // temporary names apart.
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            temp = DiskName + "." + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
            int fd = FileLayer().Open(temp, O_WRONLY | O_CREAT | O_EXCL, 0600);
            // Only a name already taken is worth another try; any other error would come back with
            // the next name.
            if (fd >= 0 || errno != EEXIST) {
                if (fd < 0) error = std::strerror(errno);
                return fd;
            }
        }
        error = std::strerror(EEXIST);
        return -1;
    }

    TReplaceResult WriteReplacing(const std::string& bytes, mode_t mode, std::string& error) {
        std::string temp;
        int fd = CreateTemporary(temp, error);
        if (fd < 0) return rrNoTemporary;
        // Synced before the rename, so that the new name does not reach the disk ahead of its
        // contents.
        bool ok = fchmod(fd, mode) == 0 && FileWriteFull(fd, bytes.data(), int64_t(bytes.size()), 0) &&
                  FileLayer().Sync(fd);
        // Read before close and Remove, which may overwrite errno.
        if (!ok) error = std::strerror(errno);
        // close stands first so that it runs even after a failure; its own failure also stops the
        // rename.
        ok = (::close(fd) == 0) && ok;
        if (ok && !FileLayer().Rename(temp, DiskName, true)) {
            error = std::strerror(errno);
            ok = false;
        }
        if (!ok) FileLayer().Remove(temp);
        return ok ? rrWritten : rrFailed;
    }

    bool WriteInPlace(const std::string& bytes, std::string& error) {
        int fd = FileLayer().Open(DiskName, O_WRONLY | O_CREAT, 0666);
        if (fd < 0) {
            error = std::strerror(errno);
            return false;
        }
        // Truncated first, so that a shorter text leaves no tail of the old one.
        bool ok = FileLayer().Truncate(fd, 0) && FileWriteFull(fd, bytes.data(), int64_t(bytes.size()), 0);
        if (!ok) error = std::strerror(errno);
        ok = (::close(fd) == 0) && ok;
        return ok;
    }
};

// Reads nothing from disk; the first read or edit loads the file. When the code page is refused
// the destructor does not run, so UpdateFile is not called.
TIniFile::TIniFile(const std::string& fileName, TCodePage codePage)
    : fileName_(fileName), codePage_(codePage),
      document_(std::make_unique<TIniDocument>(fileName, codePage)) {
    if (!IsSupportedCodePage(codePage))
        throw EIniFileException("Unsupported code page " + std::to_string(codePage) + " for \"" + fileName +
                                "\"");
}

TIniFile::~TIniFile() {
    try {
        // An exception leaving a destructor would end the program. Callers that need to know
        // whether the write worked call UpdateFile themselves beforehand.
        UpdateFile();
    } catch (...) {
        // nothing can be reported from here; UpdateFile reports it to those who call it
    }
}

std::string TIniFile::DiskFileName() const { return ResolvePath(fileName_); }

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& defaultValue) {
    document_->Refresh();
    const TIniLine* line = document_->FindKey(section, ident);
    // A key that is present with an empty value gives the empty text, not the default.
    return line ? line->Value : defaultValue;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& ident, int defaultValue) {
    std::string text = ReadString(section, ident, std::string());
    int value;
    // Text that TryStrToInt turns down gives the default; a missing key is passed to it as an
    // empty text.
    return TryStrToInt(text, value) ? value : defaultValue;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& ident, bool defaultValue) {
    // Any number other than 0 is true, so "2" reads as true.
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
    std::string s = Trim(section), k = Trim(ident);
    // A name the parser would read back differently is refused before anything changes: "a]b"
    // would come back as section a.
    if (s.empty() || HasLineBreak(s) || s.find(']') != std::string::npos)
        throw EIniFileException("Invalid ini section name \"" + section + "\"");
    // "a=b" would come back as key a, a leading ";" as a comment and a leading "[" as a section.
    if (k.empty() || HasLineBreak(k) || k.find('=') != std::string::npos || k[0] == ';' || k[0] == '[')
        throw EIniFileException("Invalid ini key name \"" + ident + "\"");
    if (HasLineBreak(value))
        throw EIniFileException("An ini value cannot hold a line break (key \"" + ident + "\")");
    // Refresh comes before Apply, because a reload in between would drop an edit that is not yet
    // in Pending. EraseSection and DeleteKey keep the same order.
    document_->Refresh();
    TIniChange change{ckWrite, s, k, value};
    document_->Apply(change);
    document_->Pending.push_back(std::move(change));
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, std::int64_t value) {
    WriteString(section, ident, IntToStr(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

// Lists the keys of the first section of that name in file order, repeated keys included; an
// unknown section leaves the list empty.
void TIniFile::ReadSection(const std::string& section, TStrings& strings) {
    document_->Refresh();
    strings.BeginUpdate();
    strings.Clear();
    int s = document_->FindSection(FoldCase(Trim(section)));
    if (s >= 0)
        for (size_t i = static_cast<size_t>(s) + 1, end = document_->SectionEnd(s); i < end; ++i)
            if (document_->Lines[i].Kind == lkKey) strings.Add(document_->Lines[i].Name);
    strings.EndUpdate();
}

void TIniFile::ReadSections(TStrings& strings) {
    document_->Refresh();
    strings.BeginUpdate();
    strings.Clear();
    std::vector<std::string> seen;
    for (const TIniLine& line : document_->Lines) {
        if (line.Kind != lkSection) continue;
        bool known = false;
        // Sections differing only in case or repeated later are listed once, in the spelling of
        // the first.
        for (const std::string& f : seen) known = known || f == line.Folded;
        if (known) continue;
        seen.push_back(line.Folded);
        strings.Add(line.Name);
    }
    strings.EndUpdate();
}

void TIniFile::ReadSectionValues(const std::string& section, TStrings& strings) {
    document_->Refresh();
    strings.BeginUpdate();
    strings.Clear();
    int s = document_->FindSection(FoldCase(Trim(section)));
    if (s >= 0)
        for (size_t i = static_cast<size_t>(s) + 1, end = document_->SectionEnd(s); i < end; ++i) {
            const TIniLine& line = document_->Lines[i];
            // Values are given unquoted, as ReadString returns them.
            if (line.Kind == lkKey) strings.Add(line.Name + "=" + line.Value);
        }
    strings.EndUpdate();
}

void TIniFile::EraseSection(const std::string& section) {
    document_->Refresh();
    TIniChange change{ckEraseSection, Trim(section), {}, {}};
    document_->Apply(change);
    // Queued even when no such section exists now, as a reload may bring one in before the write.
    document_->Pending.push_back(std::move(change));
}

void TIniFile::DeleteKey(const std::string& section, const std::string& ident) {
    document_->Refresh();
    TIniChange change{ckDeleteKey, Trim(section), Trim(ident), {}};
    document_->Apply(change);
    document_->Pending.push_back(std::move(change));
}

bool TIniFile::SectionExists(const std::string& section) {
    document_->Refresh();
    return document_->FindSection(FoldCase(Trim(section))) >= 0;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& ident) {
    // A key with an empty value exists, which ReadString alone cannot tell apart from an empty
    // default.
    document_->Refresh();
    return document_->FindKey(section, ident) != nullptr;
}

void TIniFile::UpdateFile() {
    if (document_->Pending.empty()) return;
    // Merges with what is on disk now: keys others changed are kept, and for a key edited here the
    // pending edit wins.
    document_->Refresh();
    // Lines hold only the pending edits in this case, so writing them would wipe out the rest of
    // the file.
    if (document_->Unreadable)
        throw EIniFileException("Unable to write to \"" + fileName_ +
                                "\": the file exists but cannot be read, so it is left as it is");
    document_->Write();
    // Not reached when Write raises, so the edits stay pending for a later call.
    document_->Pending.clear();
}

// Tells whether edits are queued, not whether the text differs: writing a value equal to the old
// one counts too.
bool TIniFile::Modified() const { return !document_->Pending.empty(); }
