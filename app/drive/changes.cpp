// Room creation and moves. Whatever the page names by ID is read back from
// Drive and must be one of the application's own items before it is touched.
#include "core/endpoints.h"
#include "core/text.h"
#include "drive/drive.h"

namespace kp::drive {

namespace {

using namespace std::chrono_literals;

constexpr auto moveDeadline = 40s;
constexpr const char* itemFields =
    "id,name,parents,trashed,shared,ownedByMe,mimeType,description,size,createdTime,sha256Checksum,appProperties";
constexpr const char* notOurs = "개인 kitepost 파일이나 방을 찾을 수 없습니다. 새로고침하세요.";

}  // namespace

Result<std::string> roomName(std::string_view name) {
    std::string trimmed = trimSpace(name);
    auto count = codePoints(trimmed);
    if (count < 1 || count > 40 || trimmed.find_first_of("/\\\r\n") != std::string::npos)
        return fail("채팅방 이름을 1~40자로 입력하세요.");
    return trimmed;
}

Result<Room> Drive::createRoom(const Context& ctx, std::string_view name) const {
    auto trimmed = roomName(name);
    if (!trimmed) return fail(trimmed.error());
    auto existing = rooms(ctx);
    if (!existing) return fail(existing.error());
    std::string folded = caseFold(*trimmed);
    for (const Room& r : *existing)
        if (caseFold(r.Name) == folded) return fail("이미 있는 채팅방입니다.");
    auto parent = folder(ctx);
    if (!parent) return fail(parent.error());

    Json value = Json::object();
    value["appProperties"] = Json{{"kiteVault", "room"}};
    value["mimeType"] = folderType;
    value["name"] = *trimmed;
    value["parents"] = Json::array({*parent});
    Item created;
    if (auto s = json(ctx, "files?fields=id,name", &value, created); !s) return fail(s.error());
    return Room{created.ID, created.Name};
}

Result<Item> Drive::owned(const Context& ctx, std::string_view id, std::string_view kind) const {
    if (!validId(id)) return fail(notOurs);
    Item it;
    if (auto s = json(ctx, "files/" + std::string(id) + "?fields=" + itemFields, nullptr, it); !s)
        return fail(s.error());
    bool ours = !it.Trashed && !it.Shared && it.OwnedByMe && it.property("kiteVault") == kind &&
                (kind != "room" || it.MimeType == folderType);
    if (!ours) return fail(notOurs);
    return it;
}

Result<std::string> Drive::destination(const Context& ctx, std::string_view roomId) const {
    if (roomId.empty()) return folder(ctx);
    auto room = owned(ctx, roomId, "room");
    if (!room) return fail(room.error());
    return room->ID;
}

Status Drive::move(const Context& ctx, std::string_view fileId, std::string_view roomId) const {
    auto file = owned(ctx, fileId, "v2");
    if (!file) return fail(file.error());
    auto target = destination(ctx, roomId);
    if (!target) return fail(target.error());
    if (file->Parents.size() != 1) return fail("파일의 현재 폴더를 확인할 수 없습니다.");
    const std::string& parent = file->Parents.front();
    if (parent == *target) return ok();

    Query q;
    q.add("addParents", *target);
    q.add("fields", "id,parents");
    q.add("removeParents", parent);
    // An empty resource: the change rides in the query.
    TextReader body("{}");
    http::Request req;
    req.method = "PATCH";
    req.url = google.drive + "files/" + std::string(fileId) + "?" + q.encode();
    req.headers.push_back({"Content-Type", "application/json"});
    req.body = &body;
    req.bodyLength = body.size();
    req.ctx = ctx.withTimeout(moveDeadline);

    auto res = do_(std::move(req));
    if (!res) return fail(res.error());
    if (res->status < 200 || res->status > 299) return fail(remoteError(*res));
    // Drive took the change; only an answer that shows the new parent confirms it.
    Item moved;
    auto j = res->body ? decodeBody(*res->body) : Result<Json>(fail("JSON 내용이 중간에 끊겼습니다."));
    if (!j && j.error().cancelled()) return fail(j.error());
    if (j && decode(*j, moved) && moved.Parents.size() == 1 && moved.Parents.front() == *target) return ok();
    return fail("이동 결과를 확인하려면 새로고침하세요.");
}

}  // namespace kp::drive
