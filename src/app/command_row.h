// row<&body>(name, mode, keys...): one typed row of the command table. The
// body's parameter types say how each argument is filled, so a row and its
// body cannot disagree at run time: a key count, kind or record reader that
// does not fit the body fails to compile.
//
//   AppState&                       the application state (Kind::State)
//   const shell::AppHandle&         the call's application handle
//   const shell::Payload&           the whole payload, for a body that re-reads it
//   const SignedInUser&             the signed-in user, checked after every argument
//   std::int64_t, std::uint64_t, std::optional<std::uint32_t> (absent: none),
//   bool, const std::string&, const std::vector<std::int64_t>&,
//   const std::vector<std::string>&, const nlohmann::json& (absent: null)
//                                   the payload member of the next key
//   const T& of a record            the next key, written record<&read_t>("key"),
//                                   where read_t(const nlohmann::json&) returns T
//
// Each payload parameter takes the next key in order; the other parameters
// take none. The body returns anything a CommandReply is made from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/command_dispatch.h"

namespace lumvane::app {

// The key of a record argument and the function that reads it.
template <auto Reader>
struct RecordKey {
  const char* key;
};

template <auto Reader>
constexpr RecordKey<Reader> record(const char* key) {
  return {key};
}

namespace command_row_internal {

template <class T>
inline constexpr bool kIsRecordKey = false;
template <auto Reader>
inline constexpr bool kIsRecordKey<RecordKey<Reader>> = true;

template <class F>
struct BodyTraits;
template <class R, class... P>
struct BodyTraits<R (*)(P...)> {
  using Params = std::tuple<P...>;
  static constexpr std::size_t kCount = sizeof...(P);
};

// The kind of a body parameter of (decayed) type D; Kind::Record for any
// type that is none of the others.
template <class D>
constexpr Kind kind_of() {
  if constexpr (std::is_same_v<D, AppState>)
    return Kind::State;
  else if constexpr (std::is_same_v<D, shell::AppHandle>)
    return Kind::App;
  else if constexpr (std::is_same_v<D, shell::Payload>)
    return Kind::Payload;
  else if constexpr (std::is_same_v<D, SignedInUser>)
    return Kind::User;
  else if constexpr (std::is_same_v<D, std::int64_t>)
    return Kind::I64;
  else if constexpr (std::is_same_v<D, std::uint64_t>)
    return Kind::U64;
  else if constexpr (std::is_same_v<D, std::optional<std::uint32_t>>)
    return Kind::OptU32;
  else if constexpr (std::is_same_v<D, std::string>)
    return Kind::Text;
  else if constexpr (std::is_same_v<D, bool>)
    return Kind::Bool;
  else if constexpr (std::is_same_v<D, std::vector<std::int64_t>>)
    return Kind::I64List;
  else if constexpr (std::is_same_v<D, std::vector<std::string>>)
    return Kind::TextList;
  else if constexpr (std::is_same_v<D, nlohmann::json>)
    return Kind::Json;
  else
    return Kind::Record;
}

constexpr bool takes_key(Kind k) { return k != Kind::State && k != Kind::App && k != Kind::Payload && k != Kind::User; }

template <class Body, std::size_t I>
using ParamType = std::tuple_element_t<I, typename BodyTraits<Body>::Params>;
template <class Body, std::size_t I>
using ParamValue = std::remove_cvref_t<ParamType<Body, I>>;
template <class Body, std::size_t I>
inline constexpr Kind kParamKind = kind_of<ParamValue<Body, I>>();

// How many of the first `n` parameters take a key: the key index of parameter n.
template <class Body>
constexpr std::size_t keys_before(std::size_t n) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ((I < n && takes_key(kParamKind<Body, I>) ? 1U : 0U) + ... + 0U);
  }(std::make_index_sequence<BodyTraits<Body>::kCount>{});
}

// What a parameter is held in between reading and the call.
template <class D, Kind K>
struct Slot {
  std::optional<D> value;
  decltype(auto) get() { return *value; }
};
template <class D>
struct Slot<D, Kind::State> {
  AppState* value = nullptr;
  AppState& get() { return *value; }
};
template <class D>
struct Slot<D, Kind::App> {
  const shell::AppHandle* value = nullptr;
  const shell::AppHandle& get() { return *value; }
};
template <class D>
struct Slot<D, Kind::Payload> {
  const shell::Payload* value = nullptr;
  const shell::Payload& get() { return *value; }
};
template <class D>
struct Slot<D, Kind::Json> {
  const nlohmann::json* value = nullptr;
  const nlohmann::json& get() {
    static const nlohmann::json kAbsent;
    return value ? *value : kAbsent;
  }
};

template <class T, class Read>
std::vector<T> read_list(const nlohmann::json& v, Read read) {
  if (!v.is_array()) base::throw_invalid_type(v, "a sequence");
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& e : v) out.push_back(read(e));
  return out;
}

template <class Key>
constexpr auto key_reader() {
  return []<auto Reader>(RecordKey<Reader>) { return Reader; }
  (Key{});
}

// The value of a present member; throws the JSON reader's texts.
template <class D, Kind K, class Key>
D read_value(const nlohmann::json& v) {
  if constexpr (K == Kind::I64)
    return base::read_i64(v);
  else if constexpr (K == Kind::U64)
    return base::read_u64(v);
  else if constexpr (K == Kind::OptU32)
    return v.is_null() ? D() : D(base::read_u32(v));
  else if constexpr (K == Kind::Text)
    return base::read_string(v);
  else if constexpr (K == Kind::Bool)
    return base::read_bool(v);
  else if constexpr (K == Kind::I64List)
    return read_list<std::int64_t>(v, base::read_i64);
  else if constexpr (K == Kind::TextList)
    return read_list<std::string>(v, base::read_string);
  else
    return key_reader<Key>()(v);
}

inline const char* key_text(const char* key) { return key; }
template <auto Reader>
const char* key_text(const RecordKey<Reader>& key) {
  return key.key;
}

// The fixed keys of the parameters that take none, as their texts name them.
constexpr const char* injected_key(Kind k) {
  switch (k) {
    case Kind::State:
      return "state";
    case Kind::App:
      return "app";
    case Kind::Payload:
      return "payload";
    default:
      return "user";
  }
}

// Fills one slot; false, with the answer in `failed`, on the first failure.
template <class D, Kind K, class Key>
bool fill(Slot<D, K>& slot, const Param& p, const CallContext& call, std::optional<CommandReply>& failed) {
  if constexpr (K == Kind::State) {
    if (Status s = command_args::require_state(call); !s) {
      failed.emplace(s);
      return false;
    }
    slot.value = call.state;
  } else if constexpr (K == Kind::App) {
    slot.value = &call.app;
  } else if constexpr (K == Kind::Payload) {
    slot.value = &call.payload;
  } else if constexpr (K == Kind::User) {
    // Resolved once every argument is read.
  } else {
    Result<const nlohmann::json*> member = command_args::find_member(call, p);
    if (!member) {
      failed.emplace(member.error());
      return false;
    }
    if constexpr (K == Kind::Json) {
      slot.value = *member;
    } else {
      if (!*member) {  // an absent optional
        slot.value.emplace();
        return true;
      }
      try {
        slot.value.emplace(read_value<D, K, Key>(**member));
      } catch (const base::JsonReadError& e) {
        failed.emplace(command_args::invalid(call, p.key, e.what()));
        return false;
      } catch (const nlohmann::json::exception& e) {
        failed.emplace(command_args::invalid(call, p.key, e.what()));
        return false;
      }
    }
  }
  return true;
}

template <auto Body, class... Keys>
CommandReply invoke(const CommandRow& row, const CallContext& call) {
  using B = decltype(Body);
  using KeyTuple = std::tuple<Keys...>;
  return [&]<std::size_t... I>(std::index_sequence<I...>) -> CommandReply {
    [[maybe_unused]] auto key_type = []<std::size_t J>(std::integral_constant<std::size_t, J>) {
      if constexpr (takes_key(kParamKind<B, J>))
        return std::tuple_element_t<keys_before<B>(J), KeyTuple>{};
      else
        return nullptr;
    };
    std::tuple<Slot<ParamValue<B, I>, kParamKind<B, I>>...> slots;
    std::optional<CommandReply> failed;
    const bool read =
        (fill<ParamValue<B, I>, kParamKind<B, I>, decltype(key_type(std::integral_constant<std::size_t, I>{}))>(
             std::get<I>(slots), row.params[I], call, failed) &&
         ...);
    if (!read) return std::move(*failed);
    std::optional<SignedInUser> user;
    if constexpr (((kParamKind<B, I> == Kind::User) || ...)) {
      Result<SignedInUser> signed_in = command_args::signed_in_user(call);
      if (!signed_in) return signed_in.error();
      user = std::move(signed_in).value();
    }
    [[maybe_unused]] auto arg = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) -> decltype(auto) {
      if constexpr (kParamKind<B, J> == Kind::User)
        return static_cast<const SignedInUser&>(*user);
      else
        return std::get<J>(slots).get();
    };
    return CommandReply(std::invoke(Body, arg(std::integral_constant<std::size_t, I>{})...));
  }(std::make_index_sequence<BodyTraits<B>::kCount>{});
}

// Compile-time checks of one row: keys and body parameters agree.
template <auto Body, class... Keys>
constexpr void check_row() {
  using B = decltype(Body);
  using KeyTuple = std::tuple<Keys...>;
  static_assert(std::is_pointer_v<B>, "row<>: the body must be a function");
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    static_assert(keys_before<B>(sizeof...(I)) == sizeof...(Keys),
                  "row<>: one key per payload parameter of the body, no more, no fewer");
    [[maybe_unused]] auto check = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
      using P = ParamType<B, J>;
      constexpr Kind k = kParamKind<B, J>;
      if constexpr (k == Kind::State) {
        static_assert(std::is_same_v<P, AppState&>, "row<>: the state parameter is AppState&");
      } else if constexpr (takes_key(k) && keys_before<B>(J) < sizeof...(Keys)) {
        using Key = std::tuple_element_t<keys_before<B>(J), KeyTuple>;
        if constexpr (k == Kind::Record) {
          static_assert(kIsRecordKey<Key>, "row<>: a record parameter takes record<&reader>(\"key\")");
          if constexpr (kIsRecordKey<Key>) {
            using Read = decltype(key_reader<Key>());
            static_assert(std::is_same_v<std::invoke_result_t<Read, const nlohmann::json&>, ParamValue<B, J>>,
                          "row<>: the record reader does not return the body parameter's type");
          }
        } else {
          static_assert(std::is_convertible_v<Key, const char*>,
                        "row<>: a plain parameter takes a plain \"key\", not a record reader");
        }
      }
    };
    (check(std::integral_constant<std::size_t, I>{}), ...);
  }(std::make_index_sequence<BodyTraits<B>::kCount>{});
}

}  // namespace command_row_internal

// One row of the command table. See the file comment for the parameter
// types; keys are plain "texts" or record<&reader>("key"), in parameter order.
template <auto Body, class... Keys>
CommandRow row(std::string_view name, RunMode mode, Keys... keys) {
  namespace in = command_row_internal;
  using B = decltype(Body);
  in::check_row<Body, Keys...>();
  const char* texts[] = {in::key_text(keys)..., nullptr};
  std::vector<Param> params;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (params.push_back(Param{
         in::takes_key(in::kParamKind<B, I>) ? texts[in::keys_before<B>(I)] : in::injected_key(in::kParamKind<B, I>),
         in::kParamKind<B, I>}),
     ...);
  }(std::make_index_sequence<in::BodyTraits<B>::kCount>{});
  return CommandRow{name, std::move(params), mode, &in::invoke<Body, Keys...>};
}

}  // namespace lumvane::app
