// The INI file layer: the semantics of the Windows profile files as the settings file uses them.
//
// A file is a list of lines: section headers "[name]", key lines "key=value", comments (first
// non-blank character ';') and anything else, which is kept and otherwise ignored. Sections and
// keys match without regard to ASCII case; names and values are trimmed of blanks. Of duplicate
// sections the first is used, and within it the first of duplicate keys, as the Windows profile
// functions do. Key lines before the first section belong to no section and are never read.
// LF and CRLF line ends are both read (a lone CR at a line end is dropped), and a UTF-8
// byte-order mark before the first line is skipped.
//
// The file is read once, at construction, and only if it is a regular file (a link to one is
// followed) of at most MaxFileSize bytes: a FIFO, a device, a folder or a larger file is not
// read (the open never waits for a FIFO's writer), and LoadResult() tells why. Reads come from
// the content read then.
//
// Every write goes straight into the file: the line of the key is replaced (or added at the end
// of its section, or a new section is appended) and the whole file is written again, with the
// line ends it had (LF for a new file) and its byte-order mark if it had one. Between
// BeginBatch() and CommitBatch() writes change only the content, and CommitBatch() writes the
// file once with all of them. The text goes to a new file in the folder of the file (the
// folder of a link's target), which is flushed to the disk and then renamed over the old one
// (keeping its permissions), so a write that fails or a crash half way leaves the old file
// whole; only where the folder takes no new file is a writable file written in place. A file
// that may not be written, or that was not read, fails the write. A failed write returns
// false and leaves both the file and the object's content as they were; keys written earlier
// (outside a batch) stay written.
//
// Typed values: integers in decimal (a "$" or "0x" prefix reads as hexadecimal, as the VCL
// reads them), 32-bit; booleans as integers, "1" and "0" written, any non-zero integer read as
// true; floats written in general notation with up to 15 significant digits and "." as the
// decimal separator, read with "." or "," as the decimal separator, finite values only. A
// missing key or a value that does not parse reads as the given default.
//
// Not thread-safe: one thread (the GUI thread in the program) uses an object at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the constructor found.
enum class TIniLoadResult {
    Read,            // a regular file, read whole (also the content of FromText)
    Missing,         // no file of that name: empty content, the first write creates it
    NotRegularFile,  // a FIFO, a device, a socket or a folder: not read
    TooLarge,        // more than MaxFileSize bytes: not read
    ReadFailed,      // it could not be opened or read (no permission, an I/O error)
};

class TIniFile {
  public:
    // The largest file read; a settings file is a few kilobytes.
    static constexpr std::size_t MaxFileSize = std::size_t(1) << 20;

    // Reads fileName now. A missing file reads as empty and is created by the first write; a file
    // that exists but is not read (any result but Read and Missing) reads as empty and is never
    // written (writes fail), so nothing of it is lost.
    explicit TIniFile(std::string fileName);

    // Content given as text, with no file behind it: reads as the text, every write fails.
    static TIniFile FromText(std::string_view text);

    const std::string& FileName() const { return fileName_; }
    TIniLoadResult LoadResult() const { return loadResult_; }

    std::string ReadString(std::string_view section, std::string_view ident,
                           std::string_view defaultValue) const;
    int32_t ReadInteger(std::string_view section, std::string_view ident,
                        int32_t defaultValue) const;
    double ReadFloat(std::string_view section, std::string_view ident, double defaultValue) const;
    bool ReadBool(std::string_view section, std::string_view ident, bool defaultValue) const;

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view ident) const;

    // CR, LF and NUL in a value (or a name) would break the line structure of the file; they
    // are written as blanks.
    bool WriteString(std::string_view section, std::string_view ident, std::string_view value);
    bool WriteInteger(std::string_view section, std::string_view ident, int32_t value);
    bool WriteFloat(std::string_view section, std::string_view ident, double value);
    bool WriteBool(std::string_view section, std::string_view ident, bool value);

    // A batch of writes saved with one write of the file. Inside a batch a write changes the
    // content only (it fails at once, changing nothing, when the file may never be written).
    // CommitBatch writes the file once, if the batch held any write, and ends the batch;
    // when that fails, the file and the content stay as they were before BeginBatch.
    // CancelBatch ends the batch and puts the content back as it was before BeginBatch.
    void BeginBatch();
    bool CommitBatch();
    void CancelBatch();

    // The file's text as the next write would write it.
    std::string Text() const;

    // The conversions of the typed accessors. Parse* return false for text that is not a whole
    // value of the type (surrounding blanks allowed), an integer outside int32 and a float that
    // is not finite.
    static std::string FormatFloat(double value);  // non-finite values are written as "0"
    static bool ParseInteger(std::string_view text, int32_t& value);
    static bool ParseFloat(std::string_view text, double& value);

  private:
    TIniFile() = default;
    void Parse(std::string_view text);
    // Index of the header line of the first section called `section`, or npos.
    std::size_t FindSection(std::string_view section) const;
    // Index of the first line of `ident` in the section whose header is at sectionLine, or npos.
    std::size_t FindKey(std::size_t sectionLine, std::string_view ident) const;
    std::string Render(const std::vector<std::string>& lines) const;
    bool Store(const std::vector<std::string>& lines) const;

    std::string fileName_;
    TIniLoadResult loadResult_ = TIniLoadResult::Read;
    bool writable_ = false;           // false: no file behind the content, or it could not be read
    std::vector<std::string> lines_;  // without line ends
    std::string lineEnd_ = "\n";
    bool byteOrderMark_ = false;
    bool inBatch_ = false;
    bool batchChanged_ = false;
    std::vector<std::string> linesBeforeBatch_;
};
