// Drive's resource records as they come off the wire, and the page's records
// as they go out.
#include <algorithm>
#include <charconv>
#include <climits>

#include "core/json_reader.h"
#include "core/numbers.h"
#include "core/text.h"
#include "drive/body.h"
#include "drive/drive.h"

namespace kp::drive {

namespace {

Error typeError() { return Error{"JSON 형식이 올바르지 않습니다."}; }

// A member that is absent or null leaves the destination as it is.
const Json* present(const Json& j, std::string_view key) {
    const Json* m = member(j, key);
    return m && !m->is_null() ? m : nullptr;
}

Status readText(const Json& j, std::string_view key, std::string& out) {
    const Json* m = present(j, key);
    if (!m) return ok();
    if (!m->is_string()) return fail(typeError());
    out = m->get<std::string>();
    return ok();
}

Status readBool(const Json& j, std::string_view key, bool& out) {
    const Json* m = present(j, key);
    if (!m) return ok();
    if (!m->is_boolean()) return fail(typeError());
    out = m->get<bool>();
    return ok();
}

// Drive sends 64-bit numbers as decimal strings; a size is never negative.
Status readInt64(const Json& j, std::string_view key, std::int64_t& out) {
    const Json* m = present(j, key);
    if (!m) return ok();
    auto v = wholeNumber(*m, 0, INT64_MAX);
    if (!v) return fail(typeError());
    out = *v;
    return ok();
}

Status readTime(const Json& j, std::string_view key, std::int64_t& out) {
    const Json* m = present(j, key);
    if (!m) return ok();
    if (!m->is_string()) return fail(typeError());
    auto t = parseTime(m->get_ref<const std::string&>());
    if (!t) return fail(typeError());
    out = *t;
    return ok();
}

Status readTexts(const Json& j, std::string_view key, std::vector<std::string>& out) {
    const Json* m = present(j, key);
    if (!m) return ok();
    if (!m->is_array()) return fail(typeError());
    std::vector<std::string> v;
    v.reserve(m->size());
    for (const auto& e : *m) {
        if (!e.is_string()) return fail(typeError());
        v.push_back(e.get<std::string>());
    }
    out = std::move(v);
    return ok();
}

Status readTextMap(const Json& j, std::string_view key, std::map<std::string, std::string>& out) {
    const Json* m = present(j, key);
    if (!m) return ok();
    if (!m->is_object()) return fail(typeError());
    std::map<std::string, std::string> v;
    for (auto it = m->begin(); it != m->end(); ++it) {
        if (it.value().is_null()) continue;
        if (!it.value().is_string()) return fail(typeError());
        v[it.key()] = it.value().get<std::string>();
    }
    out = std::move(v);
    return ok();
}

Status object(const Json& j) { return j.is_object() || j.is_null() ? ok() : Status(fail(typeError())); }

// What an item says to people goes through the one text rule as it is read,
// so no saved name, room, title or memo holds controls from Drive.
void mendTexts(Item& it) {
    mendText(it.Name, TextUse::name);
    mendText(it.Description, TextUse::memo);
    for (auto& [key, value] : it.AppProperties) mendText(value, TextUse::name);
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

std::optional<std::int64_t> parseTime(std::string_view t) {
    std::size_t i = 0;
    auto digits = [&](std::size_t n) -> std::optional<int> {
        if (i + n > t.size()) return std::nullopt;
        int v = 0;
        for (std::size_t k = 0; k < n; ++k) {
            char c = t[i + k];
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + (c - '0');
        }
        i += n;
        return v;
    };
    auto expect = [&](std::string_view chars) {
        if (i >= t.size() || chars.find(t[i]) == std::string_view::npos) return false;
        ++i;
        return true;
    };

    auto year = digits(4);
    if (!year || !expect("-")) return std::nullopt;
    auto month = digits(2);
    if (!month || !expect("-")) return std::nullopt;
    auto day = digits(2);
    if (!day || !expect("Tt")) return std::nullopt;
    auto hour = digits(2);
    if (!hour || !expect(":")) return std::nullopt;
    auto minute = digits(2);
    if (!minute || !expect(":")) return std::nullopt;
    auto second = digits(2);
    if (!second) return std::nullopt;

    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (*month < 1 || *month > 12 || *day < 1) return std::nullopt;
    int last = monthDays[*month - 1] + (*month == 2 && leap(*year) ? 1 : 0);
    if (*day > last || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;

    std::int64_t millis = 0;
    if (i < t.size() && t[i] == '.') {
        ++i;
        std::size_t start = i;
        int scale = 100;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            millis += (t[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == start) return std::nullopt;
    }

    std::int64_t offset = 0;  // seconds east of UTC
    if (expect("Zz")) {
    } else if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        int sign = t[i] == '-' ? -1 : 1;
        ++i;
        auto oh = digits(2);
        if (!oh || !expect(":")) return std::nullopt;
        auto om = digits(2);
        if (!om || *oh > 23 || *om > 59) return std::nullopt;
        offset = sign * (*oh * 3600 + *om * 60);
    } else {
        return std::nullopt;
    }
    if (i != t.size()) return std::nullopt;

    std::int64_t secs = daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400 +
                        *hour * 3600 + *minute * 60 + *second - offset;
    return secs * 1000 + millis;
}

std::string Item::property(const std::string& key) const {
    auto it = AppProperties.find(key);
    return it == AppProperties.end() ? std::string() : it->second;
}

Status decode(const Json& j, Item& out) {
    if (auto s = object(j); !s) return s;
    if (!j.is_object()) return ok();
    Item v;
    Status s;
    // The first member that fails names the error.
    if (!((s = readTexts(j, "parents", v.Parents)) && (s = readBool(j, "trashed", v.Trashed)) &&
          (s = readBool(j, "shared", v.Shared)) && (s = readBool(j, "ownedByMe", v.OwnedByMe)) &&
          (s = readText(j, "mimeType", v.MimeType)) && (s = readText(j, "id", v.ID)) &&
          (s = readText(j, "name", v.Name)) && (s = readText(j, "description", v.Description)) &&
          (s = readText(j, "sha256Checksum", v.Sha256Checksum)) && (s = readInt64(j, "size", v.Size)) &&
          (s = readTime(j, "createdTime", v.CreatedTime)) &&
          (s = readTextMap(j, "appProperties", v.AppProperties))))
        return s;
    mendTexts(v);
    out = std::move(v);
    return ok();
}

Status decode(const Json& j, DrivePage& out) {
    if (auto s = object(j); !s) return s;
    if (!j.is_object()) return ok();
    DrivePage v;
    if (const Json* files = present(j, "files")) {
        if (!files->is_array()) return fail(typeError());
        v.Files.reserve(files->size());
        for (const auto& f : *files) {
            Item item;
            if (auto s = decode(f, item); !s) return s;
            v.Files.push_back(std::move(item));
        }
    }
    if (auto s = readText(j, "nextPageToken", v.NextPageToken); !s) return s;
    out = std::move(v);
    return ok();
}

Status decode(const Json& j, Account& out) {
    if (auto s = object(j); !s) return s;
    if (!j.is_object()) return ok();
    Account v;
    if (const Json* u = present(j, "user")) {
        if (!u->is_object()) return fail(typeError());
        if (auto s = readText(*u, "emailAddress", v.User.EmailAddress); !s) return s;
        if (auto s = readText(*u, "permissionId", v.User.PermissionId); !s) return s;
    }
    if (const Json* q = present(j, "storageQuota")) {
        if (!q->is_object()) return fail(typeError());
        if (auto s = readText(*q, "usage", v.StorageQuota.Usage); !s) return s;
        if (auto s = readText(*q, "limit", v.StorageQuota.Limit); !s) return s;
    }
    out = std::move(v);
    return ok();
}

namespace {

// A listing page decoded as it streams in, without building a document first:
// pages are the bulk of all Drive traffic. Same rules as decode(): member
// names in any letter case, null leaves a member alone, a wrong type fails,
// unknown members are skipped whatever they hold.
class PageDecoder {
public:
    using Token = JsonReader::Token;

    explicit PageDecoder(Reader& body) : j_(body, JsonReader::Strings::mended) {}

    Status page(std::string& nextPageToken, PageItems& items) {
        auto t = next();
        if (!t) return fail(t.error());
        if (*t == Token::null) return ok();
        if (*t != Token::beginObject) return mismatch();
        for (;;) {
            auto k = next();
            if (!k) return fail(k.error());
            if (*k == Token::endObject) return ok();
            std::string_view key = j_.text();
            if (equalFoldAscii(key, "files")) {
                if (auto s = files(items); !s) return s;
            } else if (equalFoldAscii(key, "nextPageToken")) {
                if (auto s = text(nextPageToken); !s) return s;
                items.token(nextPageToken);
            } else if (auto s = skipValue(); !s) {
                return s;
            }
        }
    }

    const std::optional<Error>& readError() const { return j_.readError(); }

private:
    Result<Token> next() { return j_.next(); }

    Status mismatch() { return fail(typeError()); }

    Status skipValue() {
        auto t = next();
        if (!t) return fail(t.error());
        return j_.skip(*t);
    }

    Status files(PageItems& items) {
        auto t = next();
        if (!t) return fail(t.error());
        if (*t == Token::null) return ok();
        if (*t != Token::beginArray) return mismatch();
        items.restart();
        for (;;) {
            auto e = next();
            if (!e) return fail(e.error());
            if (*e == Token::endArray) return ok();
            recycle(item_);
            if (*e != Token::null) {
                if (*e != Token::beginObject) return mismatch();
                if (auto s = item(item_); !s) return s;
            }
            items.add(item_);
        }
    }

    // One item is decoded after the other into the same record; its strings,
    // parents and properties keep their storage for the next one.
    void recycle(Item& it) {
        for (auto& p : it.Parents) spareTexts_.push_back(std::move(p));
        it.Parents.clear();
        while (!it.AppProperties.empty()) spareNodes_.push_back(it.AppProperties.extract(it.AppProperties.begin()));
        for (std::string* text : {&it.MimeType, &it.ID, &it.Name, &it.Description, &it.Sha256Checksum}) text->clear();
        it.Trashed = it.Shared = it.OwnedByMe = false;
        it.Size = it.CreatedTime = 0;
    }

    Status item(Item& it) {
        for (;;) {
            auto k = next();
            if (!k) return fail(k.error());
            if (*k == Token::endObject) {
                mendTexts(it);
                return ok();
            }
            std::string_view key = j_.text();
            Status s = ok();
            if (equalFoldAscii(key, "id")) s = text(it.ID);
            else if (equalFoldAscii(key, "name")) s = text(it.Name);
            else if (equalFoldAscii(key, "parents")) s = texts(it.Parents);
            else if (equalFoldAscii(key, "appProperties")) s = textMap(it.AppProperties);
            else if (equalFoldAscii(key, "createdTime")) s = time(it.CreatedTime);
            else if (equalFoldAscii(key, "size")) s = size(it.Size);
            else if (equalFoldAscii(key, "mimeType")) s = text(it.MimeType);
            else if (equalFoldAscii(key, "description")) s = text(it.Description);
            else if (equalFoldAscii(key, "sha256Checksum")) s = text(it.Sha256Checksum);
            else if (equalFoldAscii(key, "trashed")) s = flag(it.Trashed);
            else if (equalFoldAscii(key, "shared")) s = flag(it.Shared);
            else if (equalFoldAscii(key, "ownedByMe")) s = flag(it.OwnedByMe);
            else s = skipValue();
            if (!s) return s;
        }
    }

    // Values are copied out of the reader's text, which keeps its buffer for
    // the next token. One scalar member: none when it is null, else its token.
    Result<std::optional<Token>> scalar() {
        auto t = next();
        if (!t) return fail(t.error());
        if (*t == Token::null) return std::optional<Token>();
        return std::optional<Token>(*t);
    }

    Status text(std::string& out) {
        auto t = scalar();
        if (!t) return fail(t.error());
        if (!*t) return ok();
        if (**t != Token::string) return mismatch();
        out.swap(j_.text());  // the reader takes the old storage for its next text
        return ok();
    }

    Status flag(bool& out) {
        auto t = scalar();
        if (!t) return fail(t.error());
        if (!*t) return ok();
        if (**t != Token::boolean) return mismatch();
        out = j_.boolean();
        return ok();
    }

    // Drive sends 64-bit numbers as decimal strings.
    Status size(std::int64_t& out) {
        auto t = scalar();
        if (!t) return fail(t.error());
        if (!*t) return ok();
        if (**t == Token::number) {
            auto v = j_.integer();
            if (!v || *v < 0) return mismatch();
            out = *v;
            return ok();
        }
        if (**t != Token::string) return mismatch();
        auto n = parseDecimal<std::int64_t>(j_.text());
        if (!n) return mismatch();
        out = *n;
        return ok();
    }

    Status time(std::int64_t& out) {
        auto t = scalar();
        if (!t) return fail(t.error());
        if (!*t) return ok();
        if (**t != Token::string) return mismatch();
        auto v = parseTime(j_.text());
        if (!v) return mismatch();
        out = *v;
        return ok();
    }

    Status texts(std::vector<std::string>& out) {
        auto t = next();
        if (!t) return fail(t.error());
        if (*t == Token::null) return ok();
        if (*t != Token::beginArray) return mismatch();
        for (auto& p : out) spareTexts_.push_back(std::move(p));
        out.clear();
        for (;;) {
            auto e = next();
            if (!e) return fail(e.error());
            if (*e == Token::endArray) return ok();
            if (*e != Token::string) return mismatch();
            if (spareTexts_.empty()) {
                out.emplace_back();
            } else {
                out.push_back(std::move(spareTexts_.back()));
                spareTexts_.pop_back();
            }
            out.back().swap(j_.text());
        }
    }

    Status textMap(std::map<std::string, std::string>& out) {
        auto t = next();
        if (!t) return fail(t.error());
        if (*t == Token::null) return ok();
        if (*t != Token::beginObject) return mismatch();
        // A later member replaces the whole map, as in the document decoder.
        while (!out.empty()) spareNodes_.push_back(out.extract(out.begin()));
        for (;;) {
            auto k = next();
            if (!k) return fail(k.error());
            if (*k == Token::endObject) return ok();
            std::map<std::string, std::string>::node_type node;
            if (spareNodes_.empty()) {
                std::map<std::string, std::string> one{{j_.text(), {}}};
                node = one.extract(one.begin());
            } else {
                node = std::move(spareNodes_.back());
                spareNodes_.pop_back();
                node.key().swap(j_.text());
            }
            auto e = next();
            if (!e) return fail(e.error());
            if (*e == Token::null) {
                spareNodes_.push_back(std::move(node));
                continue;
            }
            if (*e != Token::string) return mismatch();
            node.mapped().swap(j_.text());
            auto placed = out.insert(std::move(node));
            if (!placed.inserted) {
                // The same key again: the last value wins.
                placed.position->second = placed.node.mapped();
                spareNodes_.push_back(std::move(placed.node));
            }
        }
    }

    JsonReader j_;
    Item item_;
    std::vector<std::string> spareTexts_;
    std::vector<std::map<std::string, std::string>::node_type> spareNodes_;
};

}  // namespace

Status readPage(Reader& body, std::string& nextPageToken, PageItems& items) {
    AnswerReader answer(body);
    PageDecoder decoder(answer);
    if (auto s = decoder.page(nextPageToken, items); !s) {
        if (answer.tooLong()) return fail(answer.tooLongError());
        // A connection that broke is the network's failure, whatever the text did.
        if (const auto& e = decoder.readError()) return fail(brokenBody(*e));
        return s;
    }
    return ok();
}

Status readBody(Reader& body, DrivePage& out) {
    struct Collect final : PageItems {
        std::vector<Item> files;
        void restart() override { files.clear(); }
        void add(const Item& item) override { files.push_back(item); }
    } items;
    DrivePage page;
    if (auto s = readPage(body, page.NextPageToken, items); !s) return s;
    page.Files = std::move(items.files);
    out = std::move(page);
    return ok();
}

Json encode(const Room& r) {
    Json j = Json::object();
    j["ID"] = r.ID;
    j["Name"] = r.Name;
    return j;
}

Json encode(const Parcel& p) {
    Json j = Json::object();
    j["ID"] = p.ID;
    j["Name"] = p.Name;
    j["Device"] = p.Device;
    j["Sender"] = p.Sender;
    j["Hash"] = p.Hash;
    j["Note"] = p.Note;
    j["Room"] = p.Room;
    j["Size"] = p.Size;
    j["Stamp"] = p.Stamp;
    j["Ready"] = p.Ready;
    j["Mine"] = p.Mine;
    return j;
}

Json encode(const std::vector<Room>& rooms) {
    Json j = Json::array();
    for (const auto& r : rooms) j.push_back(encode(r));
    return j;
}

Json encode(const std::vector<Parcel>& parcels) {
    Json j = Json::array();
    for (const auto& p : parcels) j.push_back(encode(p));
    return j;
}

void appendText(std::string& out, const Parcel& p) {
    auto number = [&](std::int64_t v) {
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, end);
    };
    out += R"({"ID":)";
    appendJsonString(out, p.ID);
    out += R"(,"Name":)";
    appendJsonString(out, p.Name);
    out += R"(,"Device":)";
    appendJsonString(out, p.Device);
    out += R"(,"Sender":)";
    appendJsonString(out, p.Sender);
    out += R"(,"Hash":)";
    appendJsonString(out, p.Hash);
    out += R"(,"Note":)";
    appendJsonString(out, p.Note);
    out += R"(,"Room":)";
    appendJsonString(out, p.Room);
    out += R"(,"Size":)";
    number(p.Size);
    out += R"(,"Stamp":)";
    number(p.Stamp);
    out += p.Ready ? R"(,"Ready":true)" : R"(,"Ready":false)";
    out += p.Mine ? R"(,"Mine":true})" : R"(,"Mine":false})";
}

std::string& ParcelList::chunkFor() {
    // Chunks of 1 MiB, a new one when little room is left; a parcel bigger
    // than the room left only makes its chunk grow (offsets stay valid).
    constexpr std::size_t chunkSize = 1 << 20, least = 64 << 10;
    if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < least) {
        chunks_.emplace_back();
        chunks_.back().reserve(chunkSize);
    }
    return chunks_.back();
}

void ParcelList::added(std::int64_t stamp, std::size_t start) {
    entries_.push_back({stamp, static_cast<std::uint32_t>(chunks_.size() - 1), static_cast<std::uint32_t>(start),
                        static_cast<std::uint32_t>(chunks_.back().size() - start)});
}

void ParcelList::add(const Parcel& p) {
    std::string& chunk = chunkFor();
    std::size_t start = chunk.size();
    appendText(chunk, p);
    added(p.Stamp, start);
}

void ParcelList::add(std::int64_t stamp, std::string_view text) {
    std::string& chunk = chunkFor();
    std::size_t start = chunk.size();
    chunk += text;
    added(stamp, start);
}

std::size_t ParcelList::textSize() const {
    std::size_t bytes = 2 + (entries_.empty() ? 0 : entries_.size() - 1);
    for (const Entry& e : entries_) bytes += e.length;
    return bytes;
}

std::string_view ParcelList::textOf(const Entry& e) const {
    return std::string_view(chunks_[e.chunk]).substr(e.offset, e.length);
}

// Equal stamps go by their text, which begins with the ID: an order that any
// listing of the same parcels gives, however Drive listed them.
bool ParcelList::before(const Entry& a, const Entry& b) const {
    return a.stamp != b.stamp ? a.stamp < b.stamp : textOf(a) < textOf(b);
}

void ParcelList::sort() {
    std::sort(entries_.begin(), entries_.end(), [this](const Entry& a, const Entry& b) { return before(a, b); });
}

bool ParcelList::write(const std::function<bool(std::string_view)>& put) const {
    std::vector<Entry> sorted;
    const std::vector<Entry>* ordered = &entries_;
    auto less = [this](const Entry& a, const Entry& b) { return before(a, b); };
    if (!std::is_sorted(entries_.begin(), entries_.end(), less)) {
        sorted = entries_;
        std::sort(sorted.begin(), sorted.end(), less);
        ordered = &sorted;
    }
    const std::vector<Entry>& order = *ordered;
    if (!put("[")) return false;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && !put(",")) return false;
        if (!put(std::string_view(chunks_[order[i].chunk]).substr(order[i].offset, order[i].length))) return false;
    }
    return put("]");
}

std::string ParcelList::text() const {
    std::string out;
    out.reserve(textSize());
    write([&](std::string_view piece) {
        out += piece;
        return true;
    });
    return out;
}

Json encode(const HistoryPage& h) {
    Json j = Json::object();
    j["Rows"] = encode(h.Rows);
    j["Next"] = h.Next;
    return j;
}

Json encode(const Account& a) {
    Json user = Json::object();
    user["EmailAddress"] = a.User.EmailAddress;
    user["PermissionId"] = a.User.PermissionId;
    Json quota = Json::object();
    quota["Usage"] = a.StorageQuota.Usage;
    quota["Limit"] = a.StorageQuota.Limit;
    Json j = Json::object();
    j["User"] = std::move(user);
    j["StorageQuota"] = std::move(quota);
    return j;
}

}  // namespace kp::drive
