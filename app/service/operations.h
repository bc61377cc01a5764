// The page's operations: what each needs, and where it runs.
#pragma once
#include <string_view>

#include "core/json.h"
#include "core/query.h"
#include "drive/drive.h"
#include "service/app.h"

namespace kp::service {

// One admitted API call.
struct Call {
    App& app;
    Exchange& ex;
    Store s;  // the settings copy taken when the request began
    signin::ClientPtr client;
    Query query;

    // The Drive value of this request: the signed-in client, the settings copy
    // and the endpoints.
    drive::Drive drive() const { return drive::Drive{client, s, app.google}; }
};

using Operation = Result<Json> (*)(Call&);

struct OperationInfo {
    std::string_view name;
    Operation run;
    bool needsClient;
    bool stateChanging;  // one at a time, behind `busy`
    bool transfer;       // queues on the `transfer` lock first
};

// None for a name that is no operation.
const OperationInfo* findOperation(std::string_view name);

// The local configuration written into the page and answered to "info".
Json localConfig(const Store& s, bool logged);

Result<Json> info(Call&);
Result<Json> setup(Call&);
Result<Json> folder(Call&);
Result<Json> openSaved(Call&);
Result<Json> revealSaved(Call&);
Result<Json> browse(Call&);
Result<Json> progress(Call&);
Result<Json> login(Call&);
Result<Json> logout(Call&);
Result<Json> about(Call&);
Result<Json> rooms(Call&);
Result<Json> list(Call&);
Result<Json> history(Call&);
Result<Json> create(Call&);
Result<Json> move(Call&);
Result<Json> trash(Call&);
Result<Json> rename(Call&);
Result<Json> deleteRoom(Call&);
Result<Json> send(Call&);
Result<Json> save(Call&);

}  // namespace kp::service
