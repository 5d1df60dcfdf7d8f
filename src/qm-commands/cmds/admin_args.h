// Arguments of the administration and platform commands.
// The values the parser produces; their definitions, conversions and bodies
// are rows of the family's table (admin_commands.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qm-core/result.h"
#include "qm-core/types.h"

namespace qm {

// `user`: members of the tenant. USER names a member by id or by a text the
// body searches for.
namespace user_cmd {
struct List {};
struct Add {
  std::string username;
};
struct Disable {
  std::string user;
};
struct Enable {
  std::string user;
};
}  // namespace user_cmd
using UserCommand = std::variant<user_cmd::List, user_cmd::Add, user_cmd::Disable, user_cmd::Enable>;

// `team member`: TEAM by id or slug, then USER.
namespace team_member_cmd {
struct Add {
  std::string team;
  std::string user;
};
struct Remove {
  std::string team;
  std::string user;
};
}  // namespace team_member_cmd
using TeamMemberCommand = std::variant<team_member_cmd::Add, team_member_cmd::Remove>;

// `team`. An optional text given empty is present and empty, which differs
// from an option left out.
namespace team_cmd {
struct List {};
struct Show {
  std::string team;
};
struct Create {
  std::string slug;
  std::optional<std::string> display_name;
  std::optional<std::string> external_id;
};
struct Update {
  std::string team;
  std::optional<std::string> display_name;
  std::optional<std::string> external_id;
};
struct Delete {
  std::string team;
};
struct Member {
  TeamMemberCommand command;
};
}  // namespace team_cmd
using TeamCommand = std::variant<team_cmd::List, team_cmd::Show, team_cmd::Create, team_cmd::Update, team_cmd::Delete,
                                 team_cmd::Member>;

// `role-binding`. The parser guarantees exactly one of `user` and `team` and
// at most one scope; a binding with no scope at all reaches the body, which
// must refuse it rather than bind tenant-wide.
namespace role_binding_cmd {
struct List {};
struct Create {
  std::optional<std::string> user;
  std::optional<std::string> team;
  std::string role;
  bool tenant = false;
  std::optional<std::string> owner;
  std::optional<std::string> selector;
};
struct Delete {
  std::string id;
};
}  // namespace role_binding_cmd
using RoleBindingCommand = std::variant<role_binding_cmd::List, role_binding_cmd::Create, role_binding_cmd::Delete>;

namespace service_account_cmd {
struct List {};
struct Create {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> owner;
};
struct Delete {
  std::string account;
};
}  // namespace service_account_cmd
using ServiceAccountCommand =
    std::variant<service_account_cmd::List, service_account_cmd::Create, service_account_cmd::Delete>;

namespace token_cmd {
struct List {};
struct Create {
  std::string name;
  std::optional<std::string> service_account;  // none: the caller owns it
  std::vector<std::string> roles;
  std::optional<std::string> expires;
};
struct Revoke {
  std::string id;
};
}  // namespace token_cmd
using TokenCommand = std::variant<token_cmd::List, token_cmd::Create, token_cmd::Revoke>;

namespace enrollment_token_cmd {
struct List {};
struct Create {
  std::string name;
  AgentKind kind = AgentKind::Telegraf;
  std::vector<std::string> labels;  // KEY=VALUE, checked by the body
  std::optional<std::string> host_kind;
  std::optional<std::string> mode;
  bool requires_approval = false;
  std::optional<uint64_t> max_uses;
  std::optional<std::string> expires;
};
struct Revoke {
  std::string id;
};
}  // namespace enrollment_token_cmd
using EnrollmentTokenCommand =
    std::variant<enrollment_token_cmd::List, enrollment_token_cmd::Create, enrollment_token_cmd::Revoke>;

namespace trust_anchor_cmd {
struct List {};
struct Create {
  std::string name;
  std::filesystem::path ca_file;
  std::optional<std::string> crl_url;
  std::optional<std::string> host_mapping;
};
struct Delete {
  std::string id;
};
}  // namespace trust_anchor_cmd
using TrustAnchorCommand = std::variant<trust_anchor_cmd::List, trust_anchor_cmd::Create, trust_anchor_cmd::Delete>;

namespace zone_cmd {
struct List {};
struct Create {
  std::string cidr;
  std::vector<std::string> labels;  // KEY=VALUE, checked by the body
};
struct Delete {
  std::string id;
};
}  // namespace zone_cmd
using ZoneCommand = std::variant<zone_cmd::List, zone_cmd::Create, zone_cmd::Delete>;

namespace audit_sink_cmd {
struct List {};
struct Create {
  std::filesystem::path file;
};
struct Update {
  std::string id;
  std::filesystem::path file;
};
struct Delete {
  std::string id;
};
}  // namespace audit_sink_cmd
using AuditSinkCommand =
    std::variant<audit_sink_cmd::List, audit_sink_cmd::Create, audit_sink_cmd::Update, audit_sink_cmd::Delete>;

namespace audit_cmd {
struct Events {
  std::optional<std::string> object;  // KIND/ID, checked by the body
  std::optional<std::string> actor;
  std::optional<std::string> since;  // RFC 3339, checked by the body
  std::optional<std::string> action;
};
struct Sink {
  AuditSinkCommand command;
};
}  // namespace audit_cmd
using AuditCommand = std::variant<audit_cmd::Events, audit_cmd::Sink>;

namespace assistant_providers_cmd {
struct Get {};
struct Set {
  std::filesystem::path file;
};
}  // namespace assistant_providers_cmd
using AssistantProvidersCommand = std::variant<assistant_providers_cmd::Get, assistant_providers_cmd::Set>;

namespace assistant_cmd {
struct Providers {
  AssistantProvidersCommand command;
};
}  // namespace assistant_cmd
using AssistantCommand = std::variant<assistant_cmd::Providers>;

namespace tenant_cmd {
struct Show {};
}  // namespace tenant_cmd
// `tenant show` is declared with the top-level commands.
using TenantCommand = std::variant<tenant_cmd::Show>;

namespace platform_tenant_cmd {
struct List {};
struct Show {
  std::string tenant;
};
struct Update {
  std::string tenant;
  std::filesystem::path file;  // a JSON patch body
};
struct Delete {
  std::string tenant;
};
}  // namespace platform_tenant_cmd
using PlatformTenantCommand = std::variant<platform_tenant_cmd::List, platform_tenant_cmd::Show,
                                           platform_tenant_cmd::Update, platform_tenant_cmd::Delete>;

namespace platform_catalog_cmd {
struct Import {
  std::filesystem::path file;
};
}  // namespace platform_catalog_cmd
using PlatformCatalogCommand = std::variant<platform_catalog_cmd::Import>;

namespace platform_cmd {
struct Tenant {
  PlatformTenantCommand command;
};
struct Catalog {
  PlatformCatalogCommand command;
};
struct Audit {
  std::optional<std::string> tenant;
  std::optional<std::string> action;
};
}  // namespace platform_cmd
using PlatformCommand = std::variant<platform_cmd::Tenant, platform_cmd::Catalog, platform_cmd::Audit>;

}  // namespace qm
