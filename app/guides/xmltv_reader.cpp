// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/guides/xmltv_reader.h"

#include <expat.h>
#include <lzma.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/guides/xmltv_time.h"

namespace vestrel {

namespace {

// Reads an XMLTV guide as a stream, plain or packed with gzip or xz, into a Guide. Bytes go from
// feed to take, which picks the unpacking from the first bytes, then through gunzip or unxz if
// needed to parse, which drives expat. Expat's callbacks reach the shared Impl through its user
// data and track depth to know which element they are in. Feed may be called many times, then
// finish once, which flushes the decoders and moves the guide out. Problems with the input surface
// as GuideError; read_guide_file runs the whole sequence on a file.
constexpr std::size_t kPiece = std::size_t{1} << 20;
// Per field: a description longer than this is cut (a guide's descriptions
// are a few lines; this bounds what one broken element can cost).
constexpr std::size_t kMaxTitle = 1024;
constexpr std::size_t kMaxDescription = 8 * 1024;
constexpr std::size_t kMaxDisplayNames = 32;
// Ids are not cut like the texts, since a cut id would name another channel. A channel element
// with a longer id is ignored, and a programme with one is counted as skipped.
constexpr std::size_t kMaxId = 1024;

std::string size_text(std::uint64_t bytes) {
    char buf[64];
    // Only whole multiples are shown in GiB: 2 GiB gives "2 GiB", while one and a half gives
    // "1536.0 MiB".
    if (bytes >= (std::uint64_t{1} << 30) && bytes % (std::uint64_t{1} << 30) == 0)
        std::snprintf(buf, sizeof buf, "%llu GiB", (unsigned long long)(bytes >> 30));
    else if (bytes >= (std::uint64_t{1} << 20))
        std::snprintf(buf, sizeof buf, "%.1f MiB", double(bytes) / double(1 << 20));
    else std::snprintf(buf, sizeof buf, "%llu bytes", (unsigned long long)bytes);
    return buf;
}

enum class Field { None, DisplayName, Title, SubTitle, Description, Category };

}  // namespace

struct XmltvReader::Impl {
    GuideReadOptions options;
    XML_Parser parser = nullptr;
    Guide guide;
    std::uint64_t xml_bytes = 0;

    // Unpacking, decided by the first bytes.
    enum class Packing { Unknown, None, Gzip, Xz } packing = Packing::Unknown;
    // Holds the first bytes back until there are enough to tell the packing.
    std::string magic;
    z_stream z{};
    // z_member_done is true between the end of one gzip member and the start of the next, the only
    // state in which the input may properly end.
    bool z_open = false, z_member_done = false;
    lzma_stream x = LZMA_STREAM_INIT;
    bool x_open = false;
    std::vector<char> out = std::vector<char>(kPiece);

    // Where the parser is.
    int depth = 0;
    bool seen_root = false;
    bool in_channel = false, in_programme = false;
    // Index into guide.channels() of the open channel element; it has meaning only while
    // in_channel is set.
    std::uint32_t channel = 0;
    GuideProgramme programme;
    bool programme_ok = false;
    Field field = Field::None;
    // Depth of the element being collected, so that the end of an element nested in it is not
    // taken for its own.
    int field_depth = 0;
    std::string text, title, sub_title, description, category;
    std::string refusal;  // why the parser was stopped

    explicit Impl(GuideReadOptions o) : options(o) {
        // An encoding named here takes precedence over the one in the XML declaration, so the
        // input is read as UTF-8 whatever it declares.
        parser = XML_ParserCreate("UTF-8");
        if (!parser) throw std::bad_alloc();
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &Impl::on_start, &Impl::on_end);
        XML_SetCharacterDataHandler(parser, &Impl::on_text);
        XML_SetStartDoctypeDeclHandler(parser, &Impl::on_doctype);
        XML_SetEntityDeclHandler(parser, &Impl::on_entity);
        XML_SetSkippedEntityHandler(parser, &Impl::on_skipped);
        // Outside DTDs and parameter entities are never read.
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    }
    ~Impl() {
        if (parser) XML_ParserFree(parser);
        if (z_open) inflateEnd(&z);
        if (x_open) lzma_end(&x);
    }

    // Called from inside expat's callbacks, so it records the reason and stops the parser instead
    // of throwing. XML_Parse then returns an error and fail_parse throws with this text. Expat may
    // still deliver some callbacks after the stop, so the first reason is kept.
    void refuse(std::string why) {
        if (refusal.empty()) refusal = std::move(why);
        XML_StopParser(parser, XML_FALSE);
    }

    static void XMLCALL on_doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*,
                                   int has_internal_subset) {
        // A DOCTYPE that merely names an outside DTD passes, and that DTD is not read.
        if (has_internal_subset)
            static_cast<Impl*>(self)->refuse(
                "it declares its own DTD (<!DOCTYPE ... [...]>), which is refused: a guide needs none, and "
                "declarations there can make a small file expand without end");
    }
    static void XMLCALL on_entity(void* self, const XML_Char* name, int, const XML_Char*, int, const XML_Char*,
                                  const XML_Char*, const XML_Char*, const XML_Char*) {
        static_cast<Impl*>(self)->refuse(std::string("it declares the entity \"") + name + "\", which is refused");
    }
    // Expat reports an unknown entity here when the document names an outside DTD that was not
    // read. Without one it is a parse error, which fail_parse handles.
    static void XMLCALL on_skipped(void* self, const XML_Char* name, int) {
        static_cast<Impl*>(self)->refuse(std::string("it refers to the entity &") + name +
                                         "; which is not defined, and outside definitions are not read");
    }

    static const char* attr(const XML_Char** atts, const char* name) {
        // Expat passes names and values in turn, ended by a null pointer.
        for (; *atts; atts += 2)
            if (std::strcmp(atts[0], name) == 0) return atts[1];
        return nullptr;
    }

    static void XMLCALL on_start(void* self, const XML_Char* name, const XML_Char** atts) {
        static_cast<Impl*>(self)->start(name, atts);
    }
    void start(const char* name, const XML_Char** atts) {
        // Counted before anything else, so the root is at 1, channels and programmes at 2 and
        // their fields at 3. Each early return below relies on end() taking the step back.
        ++depth;
        if (depth == 1) {
            seen_root = true;
            if (std::strcmp(name, "tv") != 0)
                refuse(std::string("it is no XMLTV guide: its first element is <") + name + ">, not <tv>");
            return;
        }
        if (depth == 2) {
            if (std::strcmp(name, "channel") == 0) {
                const char* id = attr(atts, "id");
                // Returning with in_channel still false makes the display names inside this
                // element be ignored as well.
                if (!id || !*id || std::strlen(id) > kMaxId) return;
                in_channel = true;
                channel = guide.channel_index(id);
                // Programmes get their index from channel_index too but do not set this, so the
                // flag tells channels that have an element of their own.
                guide_channel().declared = true;
            } else if (std::strcmp(name, "programme") == 0) {
                // Set before the attributes are checked, so that end() sees a rejected programme
                // and counts it as skipped.
                in_programme = true;
                const char* ch = attr(atts, "channel");
                const char* st = attr(atts, "start");
                const char* sp = attr(atts, "stop");
                const auto start_time = st ? parse_xmltv_time(st) : std::nullopt;
                const auto stop_time = sp ? parse_xmltv_time(sp) : std::nullopt;
                // A missing stop is allowed and stored as 0 below, but a stop that is present and
                // unreadable rejects the programme.
                programme_ok = ch && *ch && std::strlen(ch) <= kMaxId && start_time && (!sp || stop_time);
                if (!programme_ok) return;
                programme = GuideProgramme{};
                programme.channel = guide.channel_index(ch);
                programme.start = *start_time;
                programme.stop = stop_time ? *stop_time : 0;
                // start() takes a field only while its string is empty, so texts left from the
                // previous programme would block those of this one.
                title.clear(), sub_title.clear(), description.clear(), category.clear();
            }
            return;
        }
        if (depth == 3 && field == Field::None) {
            Field f = Field::None;
            if (in_channel && std::strcmp(name, "display-name") == 0) f = Field::DisplayName;
            else if (in_programme && programme_ok) {
                // The first title with any text wins: after "News" a second title in another
                // language is ignored, while a blank first one leaves room for the next. The other
                // three fields work the same way.
                if (std::strcmp(name, "title") == 0 && title.empty()) f = Field::Title;
                else if (std::strcmp(name, "sub-title") == 0 && sub_title.empty()) f = Field::SubTitle;
                else if (std::strcmp(name, "desc") == 0 && description.empty()) f = Field::Description;
                else if (std::strcmp(name, "category") == 0 && category.empty()) f = Field::Category;
            }
            if (f != Field::None) {
                field = f;
                field_depth = depth;
                text.clear();
            }
        }
    }

    GuideChannel& guide_channel() { return const_cast<GuideChannel&>(guide.channels()[channel]); }

    static void XMLCALL on_text(void* self, const XML_Char* s, int len) {
        Impl* me = static_cast<Impl*>(self);
        if (me->field == Field::None) return;
        const std::size_t cap = me->field == Field::Description ? kMaxDescription : kMaxTitle;
        // Expat may deliver one element's text in several calls, hence the appending. With 1020
        // bytes of a title held, a further 10 add only 4.
        if (me->text.size() < cap) me->text.append(s, std::min<std::size_t>(std::size_t(len), cap - me->text.size()));
    }

    static void XMLCALL on_end(void* self, const XML_Char*) { static_cast<Impl*>(self)->end(); }
    void end() {
        // Text inside nested elements has been collected too; only the end of the field's own
        // element closes it.
        if (field != Field::None && depth == field_depth) {
            trim(text);
            switch (field) {
            case Field::DisplayName: {
                GuideChannel& c = guide_channel();
                if (!text.empty() && c.display_names.size() < kMaxDisplayNames) c.display_names.push_back(text);
                break;
            }
            case Field::Title: title = text; break;
            case Field::SubTitle: sub_title = text; break;
            case Field::Description: description = text; break;
            case Field::Category: category = text; break;
            case Field::None: break;
            }
            field = Field::None;
        }
        if (depth == 2) {
            if (in_programme) {
                if (programme_ok) {
                    // Stored at the programme's end because its fields may come in any order and
                    // some may be missing.
                    programme.title = guide.keep_text(title);
                    programme.sub_title = guide.keep_text(sub_title);
                    programme.description = guide.keep_text(description);
                    programme.category = guide.keep_text(category);
                    guide.add_programme(programme);
                } else {
                    guide.count_skipped();
                }
            }
            in_channel = in_programme = false;
        }
        // Comes last, because the tests above need the depth of the element that is closing.
        --depth;
    }

    static void trim(std::string& s) {
        std::size_t b = 0, e = s.size();
        while (b < e && (s[b] == ' ' || s[b] == '\n' || s[b] == '\r' || s[b] == '\t')) ++b;
        while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\n' || s[e - 1] == '\r' || s[e - 1] == '\t')) --e;
        // Text made only of blanks becomes empty, which counts as no text for the fields and
        // display names.
        if (b || e != s.size()) s = s.substr(b, e - b);
    }

    // ---- The XML, after unpacking ------------------------------------------

    void parse(const char* data, std::size_t n, bool final) {
        // Checked for every unpacked piece, so cancelling also takes effect while one packed block
        // is still expanding.
        if (options.cancel && options.cancel->load()) throw GuideError("cancelled");
        xml_bytes += n;
        // Counts unpacked bytes before the parser sees them, so a small packed file that expands
        // hugely is stopped as well. Exactly size_cap bytes are still accepted.
        if (xml_bytes > options.size_cap)
            throw GuideError("the guide is bigger than the size limit of " + size_text(options.size_cap) +
                             " (after unpacking)");
        // With final set the loop also runs for n of 0, since expat needs one closing call to
        // notice a document that ends too early.
        while (n > 0 || final) {
            const int step = int(std::min<std::size_t>(n, kPiece));
            // Only the piece that uses up the data may be marked last: a final 2.5 MiB goes in as
            // 1, 1 and 0.5 MiB, and just the third carries the mark.
            const bool last = final && std::size_t(step) == n;
            if (XML_Parse(parser, data, step, last) != XML_STATUS_OK) fail_parse();
            data += step;
            n -= std::size_t(step);
            if (last) break;
        }
    }

    [[noreturn]] void fail_parse() {
        // Asked first, because after a stop expat's own code says only that parsing was aborted.
        if (!refusal.empty()) throw GuideError("the guide was refused: " + refusal);
        const XML_Error code = XML_GetErrorCode(parser);
        const unsigned long line = XML_GetCurrentLineNumber(parser);
        // Expat gives the "no elements" code also when the root was opened but not closed, so
        // seen_root separates an empty file from a cut one.
        if (code == XML_ERROR_NO_ELEMENTS || code == XML_ERROR_UNCLOSED_TOKEN ||
            code == XML_ERROR_UNCLOSED_CDATA_SECTION)
            throw GuideError(xml_bytes == 0 || !seen_root
                                 ? std::string("the file is empty or holds no XML")
                                 : "the guide ends in the middle (line " + std::to_string(line) +
                                       "): the file is cut off, perhaps an unfinished download");
        if (code == XML_ERROR_UNDEFINED_ENTITY || code == XML_ERROR_RECURSIVE_ENTITY_REF ||
            code == XML_ERROR_AMPLIFICATION_LIMIT_BREACH)
            throw GuideError("the guide was refused: it uses entities (line " + std::to_string(line) + ")");
        throw GuideError("the guide is not well-formed XML at line " + std::to_string(line) + ": " +
                         XML_ErrorString(code));
    }

    // ---- Unpacking ----------------------------------------------------------

    void take(const char* data, std::size_t n, bool final) {
        if (packing == Packing::Unknown) {
            magic.append(data, n);
            // The xz signature is six bytes long, so shorter beginnings wait for more, however
            // small the fed pieces are. At the end of input the choice is made with what is there.
            if (magic.size() < 6 && !final) return;
            const unsigned char* m = reinterpret_cast<const unsigned char*>(magic.data());
            if (magic.size() >= 2 && m[0] == 0x1f && m[1] == 0x8b) {
                packing = Packing::Gzip;
                // 15 is zlib's largest window, and adding 16 makes it expect a gzip header and
                // trailer.
                if (inflateInit2(&z, 15 + 16) != Z_OK) throw std::bad_alloc();
                z_open = true;
            } else if (magic.size() >= 6 && std::memcmp(m,
                                                        "\xFD"
                                                        "7zXZ\0",
                                                        6) == 0) {
                packing = Packing::Xz;
                // UINT64_MAX sets no memory limit. LZMA_CONCATENATED reads several xz streams in a
                // row, and the decoder then reports the end only once it is called with
                // LZMA_FINISH.
                if (lzma_stream_decoder(&x, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) throw std::bad_alloc();
                x_open = true;
            } else {
                packing = Packing::None;
            }
            // The held bytes are the start of the data, so they go through the chosen unpacker
            // before anything fed later.
            std::string held = std::move(magic);
            magic.clear();
            unpack(held.data(), held.size(), final);
            return;
        }
        unpack(data, n, final);
    }

    void unpack(const char* data, std::size_t n, bool final) {
        switch (packing) {
        case Packing::None:
        case Packing::Unknown: parse(data, n, final); return;
        case Packing::Gzip: gunzip(data, n, final); return;
        case Packing::Xz: unxz(data, n, final); return;
        }
    }

    void gunzip(const char* data, std::size_t n, bool final) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = uInt(n);
        for (;;) {
            if (z_member_done) {
                // Nothing follows yet. The flag stays set, so a later feed starts a new member and
                // a final call knows the data ended properly.
                if (z.avail_in == 0) break;
                // A further gzip member follows (concatenated files).
                inflateReset(&z);
                z_member_done = false;
            }
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            const int r = inflate(&z, Z_NO_FLUSH);
            if (r == Z_BUF_ERROR) break;  // nothing more to do with what came
            if (r != Z_OK && r != Z_STREAM_END)
                throw GuideError("the gzip data is damaged" + std::string(z.msg ? std::string(": ") + z.msg : ""));
            // Handed on before the stream end is looked at, since the call that ends a member may
            // also have produced text. Not final here, as another member may follow.
            parse(out.data(), out.size() - z.avail_out, false);
            if (r == Z_STREAM_END) {
                z_member_done = true;
                continue;
            }
            // Room left in the buffer means inflate ran out of input. A full buffer may hide more
            // output, so the loop goes on even when avail_in is 0.
            if (z.avail_out != 0) break;  // every byte that came is used
        }
        if (final) {
            // Checked before the closing parse, so a cut archive is reported as such and not as
            // XML that stops early.
            if (!z_member_done) throw GuideError("the gzip data ends in the middle: the file is cut off");
            parse(nullptr, 0, true);
        }
    }

    void unxz(const char* data, std::size_t n, bool final) {
        x.next_in = reinterpret_cast<const uint8_t*>(data);
        x.avail_in = n;
        for (;;) {
            x.next_out = reinterpret_cast<uint8_t*>(out.data());
            x.avail_out = out.size();
            const lzma_ret r = lzma_code(&x, final ? LZMA_FINISH : LZMA_RUN);
            parse(out.data(), out.size() - x.avail_out, false);
            if (r == LZMA_STREAM_END) break;
            // The decoder can make no progress. Between feeds that only means it waits for more
            // input; at the end it means the data is incomplete.
            if (r == LZMA_BUF_ERROR) {
                if (final) throw GuideError("the xz data ends in the middle: the file is cut off");
                break;
            }
            if (r == LZMA_MEM_ERROR) throw std::bad_alloc();
            if (r != LZMA_OK && r != LZMA_BUF_ERROR) throw GuideError("the xz data is damaged");
            // The same test for used-up input as in gunzip, but not on the final call, which has
            // to go on until the decoder reports either the stream end or that it is stuck.
            if (x.avail_in == 0 && x.avail_out != 0 && !final) break;
        }
        if (final) parse(nullptr, 0, true);
    }
};

XmltvReader::XmltvReader(GuideReadOptions options) : impl_(std::make_unique<Impl>(options)) {}
XmltvReader::~XmltvReader() = default;

void XmltvReader::feed(const char* data, std::size_t n) {
    if (n) impl_->take(data, n, false);
}

Guide XmltvReader::finish() {
    // Flushes held first bytes and the decoder, and gives expat its closing call, so a truncated
    // input throws here.
    impl_->take(nullptr, 0, true);
    if (!impl_->seen_root) throw GuideError("the file is empty or holds no XML");
    // The guide is moved out of the reader, which therefore cannot be fed or finished again.
    Guide g = std::move(impl_->guide);
    g.set_xml_bytes(impl_->xml_bytes);
    g.finish();
    return g;
}

Guide read_guide_file(const std::string& path, const GuideReadOptions& options,
                      const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw GuideError("cannot read \"" + path + "\": " + std::strerror(errno));
    // Closes the file on every way out, including the exceptions thrown below.
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    // Used only for the progress callback, and stays 0 when the file's size cannot be found.
    std::uint64_t size = 0;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long s = std::ftell(f);
        if (s > 0) size = std::uint64_t(s);
        std::fseek(f, 0, SEEK_SET);
    }
    try {
        XmltvReader reader(options);
        std::vector<char> buf(kPiece);
        std::uint64_t done = 0;
        for (;;) {
            const std::size_t got = std::fread(buf.data(), 1, buf.size(), f);
            if (got == 0) {
                if (std::ferror(f)) throw GuideError(std::string("reading failed: ") + std::strerror(errno));
                break;
            }
            reader.feed(buf.data(), got);
            // Counts bytes as they lie in the file, still packed, so that it compares with size.
            done += got;
            if (progress) progress(done, size);
        }
        return reader.finish();
    } catch (const GuideError& e) {
        // Matches the text thrown in parse, so the two must change together. A cancellation passes
        // through unchanged, while other guide errors get the path put in front.
        if (std::string_view(e.what()) == "cancelled") throw;
        throw GuideError("cannot read the guide \"" + path + "\": " + e.what());
    }
}

}  // namespace vestrel
