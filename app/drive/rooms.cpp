// The app folder, rooms and parcels. Every item the application makes carries
// the private property "kiteVault" and is found by it, never by name or place.
#include <algorithm>

#include "core/names.h"
#include "drive/drive.h"

namespace kp::drive {

namespace {
constexpr const char* listFields =
    "nextPageToken,files(id,name,parents,trashed,shared,ownedByMe,mimeType,description,size,createdTime,"
    "sha256Checksum,appProperties)";
}  // namespace

Query listingQuery(std::string_view value) {
    Query q;
    q.add("q", "trashed = false and 'me' in owners and appProperties has { key='kiteVault' and value='" +
                   std::string(value) + "' }");
    q.add("fields", listFields);
    q.add("pageSize", "100");
    return q;
}

namespace {
// Far above any real account (a hundred thousand parcels), and what keeps a
// page-token chain without end from running or growing for ever.
constexpr int maxPages = 1000;
constexpr std::size_t maxListingBytes = 256 * 1024 * 1024;

// About what an item holds in memory.
std::size_t footprint(const Item& it) {
    std::size_t n = sizeof(Item) + it.MimeType.size() + it.ID.size() + it.Name.size() + it.Description.size() +
                    it.Sha256Checksum.size();
    for (const auto& p : it.Parents) n += sizeof(p) + p.size();
    for (const auto& [k, v] : it.AppProperties) n += 64 + k.size() + v.size();
    return n;
}
}  // namespace

Result<std::vector<Item>> Drive::allFiles(const Context& ctx, Query query) const {
    std::vector<Item> out;
    std::size_t held = 0;
    for (int pages = 0;; ++pages) {
        if (pages == maxPages) return fail("Drive 목록이 너무 깁니다.");
        DrivePage page;
        if (auto s = json(ctx, "files?" + query.encode(), nullptr, page); !s) return fail(s.error());
        for (const auto& it : page.Files) held += footprint(it);
        if (held > maxListingBytes) return fail("Drive 목록이 너무 깁니다.");
        if (out.empty())
            out = std::move(page.Files);
        else
            std::move(page.Files.begin(), page.Files.end(), std::back_inserter(out));
        if (page.NextPageToken.empty()) return out;
        query.set("pageToken", page.NextPageToken);
    }
}

Result<std::vector<Item>> Drive::files(const Context& ctx, std::string_view value) const {
    return allFiles(ctx, listingQuery(value));
}

Result<std::string> Drive::folder(const Context& ctx) const {
    auto found = files(ctx, "root");
    if (!found) return fail(found.error());
    if (!found->empty()) {
        // Two PCs may each have made one; whichever Drive lists first is used.
        const Item& first = found->front();
        if (first.Shared) return fail("기본 폴더가 공유되어 있습니다. Drive에서 공유를 해제하세요.");
        return first.ID;
    }
    Json value = Json::object();
    value["appProperties"] = Json{{"kiteVault", "root"}};
    value["mimeType"] = folderType;
    value["name"] = "kitepost";
    Item created;
    if (auto s = json(ctx, "files?fields=id", &value, created); !s) return fail(s.error());
    return created.ID;
}

Parcel parcel(const Item& it, const Store& s) {
    Parcel p;
    p.ID = it.ID;
    p.Name = it.Name;
    p.Device = it.property("device");
    if (it.property("kind") == "note") p.Note = it.Description;
    if (!it.Parents.empty()) p.Room = it.Parents.front();
    p.Size = it.Size;
    p.Stamp = it.CreatedTime;
    std::string digest = it.property("digest");
    p.Ready = valid(it.Name) && digest.size() == 64 && (it.Sha256Checksum.empty() || it.Sha256Checksum == digest);
    auto sender = it.AppProperties.find("sender");
    p.Mine = sender != it.AppProperties.end() && sender->second == s.Sender;
    return p;
}

std::vector<Parcel> parcels(const std::vector<Item>& items, const Store& s) {
    std::vector<Parcel> out;
    out.reserve(items.size());
    for (const Item& it : items) out.push_back(parcel(it, s));
    std::stable_sort(out.begin(), out.end(), [](const Parcel& a, const Parcel& b) { return a.Stamp < b.Stamp; });
    return out;
}

// Every item becomes a parcel as soon as it is read, so no page of Drive's
// records is held at all, however many parcels there are.
Result<ParcelList> Drive::list(const Context& ctx) const {
    struct Into final : PageItems {
        ParcelList list;
        std::size_t pageStart = 0;
        const Store& s;
        explicit Into(const Store& st) : s(st) {}
        void restart() override { list.keep(pageStart); }
        void add(const Item& it) override { list.add(parcel(it, s)); }
    } into(s);
    Query query = listingQuery("v2");
    for (int pages = 0;; ++pages) {
        if (pages == maxPages) return fail("Drive 목록이 너무 깁니다.");
        auto res = call(ctx, "files?" + query.encode(), nullptr);
        if (!res) return fail(res.error());
        std::string next;
        into.pageStart = into.list.size();
        if (auto r = readPage(*res->body, next, into); !r) return fail(r.error());
        if (into.list.bytes() > maxListingBytes) return fail("Drive 목록이 너무 깁니다.");
        finishBody(*res->body);
        if (next.empty()) return std::move(into.list);
        query.set("pageToken", next);
    }
}

Result<HistoryPage> Drive::history(const Context& ctx, const std::string& pageToken) const {
    Query q = listingQuery("v2");
    q.add("orderBy", "createdTime desc");
    if (!pageToken.empty()) q.add("pageToken", pageToken);
    DrivePage page;
    if (auto s = json(ctx, "files?" + q.encode(), nullptr, page); !s) return fail(s.error());
    return HistoryPage{parcels(page.Files), page.NextPageToken};
}

Result<std::vector<Room>> Drive::rooms(const Context& ctx) const {
    auto found = files(ctx, "room");
    if (!found) return fail(found.error());
    std::vector<Room> out{{"", "Inbox"}};
    for (const Item& it : *found)
        if (it.MimeType == folderType && it.property("kiteVault") == "room" && !it.Shared)
            out.push_back({it.ID, it.Name});
    return out;
}

}  // namespace kp::drive
