#pragma once
// The "store" event of the trace, typed: a write names its key, the value's
// type and the value; a clear is {"op": "deleteAll"} alone.
#include <string_view>
#include <typeinfo>
#include <variant>

#include "platform/core/trace.h"

namespace shiver {

class StoreEvent final : public TraceFields {
public:
    using Value = std::variant<int, float, std::string_view>;  // in the order of kTypeNames
    static constexpr std::string_view kTypeNames[] = {"int", "float", "string"};

    static StoreEvent set(std::string_view key, Value value) { return StoreEvent(key, value); }
    static StoreEvent deleteAll() { return StoreEvent(); }

    bool clears() const { return clears_; }
    std::string_view key() const { return key_; }
    /// The value as the trace writes it (a float rounded by traceNumber).
    Json valueJson() const {
        return std::visit(
            [](auto v) -> Json {
                if constexpr (std::is_same_v<decltype(v), float>) return traceNumber(v);
                else return v;
            },
            value_);
    }

    void write(TraceFieldWriter& out) const override {
        if (clears_) {
            out.key("op");
            out.text("deleteAll");
            return;
        }
        out.key("key");
        out.text(key_);
        out.key("op");
        out.text("set");
        out.key("type");
        out.text(kTypeNames[value_.index()]);
        out.key("value");
        std::visit([&](auto v) { out.value(v); }, value_);
    }

    /// The typed store event that `e` lends its sinks, or null (an event read
    /// back from a file holds its data as JSON).
    static const StoreEvent* of(const TraceEvent& e) {
        return e.fields && typeid(*e.fields) == typeid(StoreEvent) ? static_cast<const StoreEvent*>(e.fields) : nullptr;
    }

private:
    StoreEvent() : clears_(true) {}
    StoreEvent(std::string_view key, Value value) : key_(key), value_(value) {}

    bool clears_ = false;
    std::string_view key_;
    Value value_;
};

}  // namespace shiver
