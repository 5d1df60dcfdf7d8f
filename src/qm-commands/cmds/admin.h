// The administration and platform commands (user, team, role-binding,
// service-account, trust-anchor, zone, audit, assistant, tenant, platform):
// their options and bodies. Each body names what it sends and how it shows
// the answer, and runs it through the steps the family shares (admin.cpp).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qm-commands/context.h"
#include "qm-commands/output.h"
#include "qm-core/result.h"

namespace qm {

namespace admin_cmd {
// A command on one object named by its id alone (a role binding, a trust
// anchor, a zone, an audit sink, a token).
struct ById {
  std::string id;
  bool operator==(const ById&) const = default;
};
// A command that sends one file: a JSON body, or a catalog bundle as read.
struct FromFile {
  std::filesystem::path file;
  bool operator==(const FromFile&) const = default;
};
}  // namespace admin_cmd

// `user`: members of the tenant. USER names a member by id or by a text the
// body searches for.
namespace user_cmd {
struct Add {
  std::string username;
  bool operator==(const Add&) const = default;
};
// `disable` and `enable`.
struct Ref {
  std::string user;
  bool operator==(const Ref&) const = default;
};
}  // namespace user_cmd

// `team`: TEAM by id or slug. An optional text given empty is present and
// empty, which differs from an option left out.
namespace team_cmd {
// `show` and `delete`.
struct Ref {
  std::string team;
  bool operator==(const Ref&) const = default;
};
struct Create {
  std::string slug;
  std::optional<std::string> display_name;
  std::optional<std::string> external_id;
  bool operator==(const Create&) const = default;
};
struct Update {
  std::string team;
  std::optional<std::string> display_name;
  std::optional<std::string> external_id;
  bool operator==(const Update&) const = default;
};
// `member add` and `member remove`: TEAM, then USER.
struct Membership {
  std::string team;
  std::string user;
  bool operator==(const Membership&) const = default;
};
}  // namespace team_cmd

// `role-binding`. The parser guarantees exactly one of `user` and `team` and
// at most one scope; a binding with no scope at all reaches the body, which
// must refuse it rather than bind tenant-wide.
namespace role_binding_cmd {
struct Create {
  std::optional<std::string> user;
  std::optional<std::string> team;
  std::string role;
  bool tenant = false;
  std::optional<std::string> owner;
  std::optional<std::string> selector;
  bool operator==(const Create&) const = default;
};
}  // namespace role_binding_cmd

namespace service_account_cmd {
struct Create {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> owner;
  bool operator==(const Create&) const = default;
};
struct Delete {
  std::string account;
  bool operator==(const Delete&) const = default;
};
}  // namespace service_account_cmd

namespace trust_anchor_cmd {
struct Create {
  std::string name;
  std::filesystem::path ca_file;
  std::optional<std::string> crl_url;
  std::optional<std::string> host_mapping;
  bool operator==(const Create&) const = default;
};
}  // namespace trust_anchor_cmd

namespace zone_cmd {
struct Create {
  std::string cidr;
  std::vector<std::string> labels;  // KEY=VALUE, checked by the body
  bool operator==(const Create&) const = default;
};
}  // namespace zone_cmd

namespace audit_cmd {
struct Events {
  std::optional<std::string> object;  // KIND/ID, checked by the body
  std::optional<std::string> actor;
  std::optional<std::string> since;  // RFC 3339, checked by the body
  std::optional<std::string> action;
  bool operator==(const Events&) const = default;
};
}  // namespace audit_cmd

namespace audit_sink_cmd {
struct Update {
  std::string id;
  std::filesystem::path file;
  bool operator==(const Update&) const = default;
};
}  // namespace audit_sink_cmd

namespace platform_tenant_cmd {
// `show` and `delete`: TENANT by id, slug or name.
struct Ref {
  std::string tenant;
  bool operator==(const Ref&) const = default;
};
struct Update {
  std::string tenant;
  std::filesystem::path file;  // a JSON patch body
  bool operator==(const Update&) const = default;
};
}  // namespace platform_tenant_cmd

namespace platform_cmd {
struct Audit {
  std::optional<std::string> tenant;
  std::optional<std::string> action;
  bool operator==(const Audit&) const = default;
};
}  // namespace platform_cmd

Status run_user_list(CommandContext& ctx);
Status run_user_add(const user_cmd::Add& args, CommandContext& ctx);
Status run_user_disable(const user_cmd::Ref& args, CommandContext& ctx);
Status run_user_enable(const user_cmd::Ref& args, CommandContext& ctx);

Status run_team_list(CommandContext& ctx);
Status run_team_show(const team_cmd::Ref& args, CommandContext& ctx);
Status run_team_create(const team_cmd::Create& args, CommandContext& ctx);
Status run_team_update(const team_cmd::Update& args, CommandContext& ctx);
Status run_team_delete(const team_cmd::Ref& args, CommandContext& ctx);
Status run_team_member_add(const team_cmd::Membership& args, CommandContext& ctx);
Status run_team_member_remove(const team_cmd::Membership& args, CommandContext& ctx);

Status run_role_binding_list(CommandContext& ctx);
Status run_role_binding_create(const role_binding_cmd::Create& args, CommandContext& ctx);
Status run_role_binding_delete(const admin_cmd::ById& args, CommandContext& ctx);

Status run_service_account_list(CommandContext& ctx);
Status run_service_account_create(const service_account_cmd::Create& args, CommandContext& ctx);
Status run_service_account_delete(const service_account_cmd::Delete& args, CommandContext& ctx);

Status run_trust_anchor_list(CommandContext& ctx);
Status run_trust_anchor_create(const trust_anchor_cmd::Create& args, CommandContext& ctx);
Status run_trust_anchor_delete(const admin_cmd::ById& args, CommandContext& ctx);

Status run_zone_list(CommandContext& ctx);
Status run_zone_create(const zone_cmd::Create& args, CommandContext& ctx);
Status run_zone_delete(const admin_cmd::ById& args, CommandContext& ctx);

Status run_audit_events(const audit_cmd::Events& args, CommandContext& ctx);
Status run_audit_sink_list(CommandContext& ctx);
Status run_audit_sink_create(const admin_cmd::FromFile& args, CommandContext& ctx);
Status run_audit_sink_update(const audit_sink_cmd::Update& args, CommandContext& ctx);
Status run_audit_sink_delete(const admin_cmd::ById& args, CommandContext& ctx);

Status run_assistant_providers_get(CommandContext& ctx);
Status run_assistant_providers_set(const admin_cmd::FromFile& args, CommandContext& ctx);

Status run_tenant_show(CommandContext& ctx);

Status run_platform_tenant_list(CommandContext& ctx);
Status run_platform_tenant_show(const platform_tenant_cmd::Ref& args, CommandContext& ctx);
Status run_platform_tenant_update(const platform_tenant_cmd::Update& args, CommandContext& ctx);
Status run_platform_tenant_delete(const platform_tenant_cmd::Ref& args, CommandContext& ctx);
Status run_platform_catalog_import(const admin_cmd::FromFile& args, CommandContext& ctx);
Status run_platform_audit(const platform_cmd::Audit& args, CommandContext& ctx);

// The detail view of an object: its fields in key order, then each list of
// objects as a table with a column per key its objects hold (`items` with
// the given columns).
std::string detail_text(const Json& object, std::span<const ColumnSpec> item_columns = {});

}  // namespace qm
