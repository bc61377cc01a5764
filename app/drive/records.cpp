// Drive's resource records as they come off the wire, and the page's records
// as they go out.
#include <charconv>
#include <climits>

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

// Drive sends 64-bit numbers as decimal strings.
Status readInt64(const Json& j, std::string_view key, std::int64_t& out) {
    const Json* m = present(j, key);
    if (!m) return ok();
    if (m->is_number_integer()) {
        out = m->get<std::int64_t>();
        return ok();
    }
    if (!m->is_string()) return fail(typeError());
    const auto& s = m->get_ref<const std::string&>();
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return fail(typeError());
    out = v;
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
    (s = readTexts(j, "parents", v.Parents)) && (s = readBool(j, "trashed", v.Trashed)) &&
        (s = readBool(j, "shared", v.Shared)) && (s = readBool(j, "ownedByMe", v.OwnedByMe)) &&
        (s = readText(j, "mimeType", v.MimeType)) && (s = readText(j, "id", v.ID)) &&
        (s = readText(j, "name", v.Name)) && (s = readText(j, "description", v.Description)) &&
        (s = readText(j, "sha256Checksum", v.Sha256Checksum)) && (s = readInt64(j, "size", v.Size)) &&
        (s = readTime(j, "createdTime", v.CreatedTime)) && (s = readTextMap(j, "appProperties", v.AppProperties));
    if (!s) return s;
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

// A listing page decoded as the parser meets it, without building a document
// first: pages are the bulk of all Drive traffic. Same rules as decode():
// member names in any letter case, null leaves a member alone, a wrong type
// fails, unknown members are skipped whatever they hold.
class PageReader final : public nlohmann::json_sax<Json> {
public:
    explicit PageReader(DrivePage& out) : out_(out) {}

    bool wrongType = false;
    std::optional<std::size_t> syntaxAt;  // byte position of a syntax error

    bool null() override {
        if (skip_) return scalarSkipped();
        switch (at_) {
            case At::top: at_ = At::done; return true;
            case At::files: out_.Files.emplace_back(); return true;
            case At::parents: return mismatch();
            case At::props: return true;
            default: return valueDone();
        }
    }
    bool boolean(bool v) override {
        if (skip_) return scalarSkipped();
        if (at_ != At::item) return mismatch();
        switch (field_) {
            case Field::trashed: item().Trashed = v; break;
            case Field::shared: item().Shared = v; break;
            case Field::ownedByMe: item().OwnedByMe = v; break;
            default: return mismatch();
        }
        return valueDone();
    }
    bool number_integer(number_integer_t v) override {
        if (skip_) return scalarSkipped();
        if (at_ != At::item || field_ != Field::size) return mismatch();
        item().Size = v;
        return valueDone();
    }
    bool number_unsigned(number_unsigned_t v) override {
        if (skip_) return scalarSkipped();
        if (at_ != At::item || field_ != Field::size || v > static_cast<number_unsigned_t>(INT64_MAX)) return mismatch();
        item().Size = static_cast<std::int64_t>(v);
        return valueDone();
    }
    bool number_float(number_float_t, const string_t&) override {
        if (skip_) return scalarSkipped();
        return mismatch();
    }
    bool binary(binary_t&) override { return mismatch(); }
    bool string(string_t& v) override {
        if (skip_) return scalarSkipped();
        switch (at_) {
            case At::page:
                if (field_ != Field::nextPageToken) return mismatch();
                out_.NextPageToken = std::move(v);
                return valueDone();
            case At::parents:
                parents_.push_back(std::move(v));
                return true;
            case At::props:
                props_[propKey_] = std::move(v);
                return valueDone();
            case At::item: break;
            default: return mismatch();
        }
        Item& it = item();
        switch (field_) {
            case Field::mimeType: it.MimeType = std::move(v); break;
            case Field::id: it.ID = std::move(v); break;
            case Field::name: it.Name = std::move(v); break;
            case Field::description: it.Description = std::move(v); break;
            case Field::sha256Checksum: it.Sha256Checksum = std::move(v); break;
            case Field::size: {
                std::int64_t n = 0;
                auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
                if (v.empty() || ec != std::errc{} || end != v.data() + v.size()) return mismatch();
                it.Size = n;
                break;
            }
            case Field::createdTime: {
                auto t = parseTime(v);
                if (!t) return mismatch();
                it.CreatedTime = *t;
                break;
            }
            default: return mismatch();
        }
        return valueDone();
    }
    bool start_object(std::size_t) override {
        if (skip_) return nestedStart();
        switch (at_) {
            case At::top: at_ = At::page; return true;
            case At::files: out_.Files.emplace_back(); at_ = At::item; field_ = Field::none; return true;
            case At::item:
                if (field_ != Field::appProperties) return mismatch();
                props_.clear();
                at_ = At::props;
                return true;
            default: return mismatch();
        }
    }
    bool key(string_t& k) override {
        if (skip_) return true;
        if (at_ == At::props) {
            propKey_ = std::move(k);
            return true;
        }
        field_ = fieldOf(k);
        // A member this record does not know: its value, whatever it is, is passed over.
        if (field_ == Field::none) skip_ = -1;
        return true;
    }
    bool end_object() override {
        if (skip_) return nestedEnd();
        switch (at_) {
            case At::page: at_ = At::done; return true;
            case At::item: at_ = At::files; return true;
            case At::props:
                at_ = At::item;
                item().AppProperties = std::move(props_);
                props_ = {};
                return valueDone();
            default: return mismatch();
        }
    }
    bool start_array(std::size_t) override {
        if (skip_) return nestedStart();
        if (at_ == At::page && field_ == Field::files) {
            out_.Files.clear();
            at_ = At::files;
            return true;
        }
        if (at_ == At::item && field_ == Field::parents) {
            parents_.clear();
            at_ = At::parents;
            return true;
        }
        return mismatch();
    }
    bool end_array() override {
        if (skip_) return nestedEnd();
        if (at_ == At::files) {
            at_ = At::page;
            return valueDone();
        }
        if (at_ == At::parents) {
            at_ = At::item;
            item().Parents = std::move(parents_);
            parents_ = {};
            return valueDone();
        }
        return mismatch();
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        syntaxAt = position;
        return false;
    }

private:
    enum class At { top, page, files, item, parents, props, done };
    enum class Field {
        none, files, nextPageToken, parents, trashed, shared, ownedByMe, mimeType, id, name, description,
        sha256Checksum, size, createdTime, appProperties
    };

    Field fieldOf(std::string_view k) const {
        static constexpr std::pair<std::string_view, Field> pageFields[] = {
            {"files", Field::files}, {"nextPageToken", Field::nextPageToken}};
        static constexpr std::pair<std::string_view, Field> itemFields[] = {
            {"parents", Field::parents}, {"trashed", Field::trashed}, {"shared", Field::shared},
            {"ownedByMe", Field::ownedByMe}, {"mimeType", Field::mimeType}, {"id", Field::id},
            {"name", Field::name}, {"description", Field::description},
            {"sha256Checksum", Field::sha256Checksum}, {"size", Field::size},
            {"createdTime", Field::createdTime}, {"appProperties", Field::appProperties}};
        if (at_ == At::page) {
            for (auto [name, f] : pageFields)
                if (equalFoldAscii(k, name)) return f;
        } else if (at_ == At::item) {
            for (auto [name, f] : itemFields)
                if (equalFoldAscii(k, name)) return f;
        }
        return Field::none;
    }

    Item& item() { return out_.Files.back(); }

    // Inside a skipped value: -1 means the skipped value has not begun yet.
    bool scalarSkipped() {
        if (skip_ < 0) skip_ = 0;
        return true;
    }
    bool nestedStart() {
        skip_ = skip_ < 0 ? 1 : skip_ + 1;
        return true;
    }
    bool nestedEnd() {
        if (--skip_ == 0) field_ = Field::none;
        return true;
    }
    bool valueDone() {
        if (at_ == At::props || at_ == At::parents) return true;
        field_ = Field::none;
        return true;
    }
    bool mismatch() {
        wrongType = true;
        return false;
    }

    DrivePage& out_;
    At at_ = At::top;
    Field field_ = Field::none;
    int skip_ = 0;
    std::vector<std::string> parents_;
    std::map<std::string, std::string> props_;
    std::string propKey_;
};

}  // namespace

Status readBody(Reader& body, DrivePage& out) {
    DrivePage page;
    PageReader sax(page);
    BodyStream in(body);
    bool done = false;
    try {
        done = Json::sax_parse(in.stream(), &sax, nlohmann::json::input_format_t::json, false);
    } catch (const nlohmann::json::exception&) {
        done = false;
    }
    if (in.failed()) return fail(in.error());
    if (sax.wrongType) return fail(typeError());
    if (!done) {
        if (sax.syntaxAt && *sax.syntaxAt > in.total()) return fail("JSON 내용이 중간에 끊겼습니다.");
        return fail("JSON 형식이 올바르지 않습니다.");
    }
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
