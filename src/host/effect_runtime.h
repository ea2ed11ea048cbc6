#pragma once
// Our own view of the host's binary interface. The host is built with MSVC: an
// effect_runtime is a C++ object whose first field points to its table of
// virtual functions, and each method is called through a fixed slot of that
// table with the Microsoft x64 calling convention. ms_abi makes the native
// build (System V by default) follow the same rules, so the native tests
// exercise the real argument passing.
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#define LW_HOST_CALL __attribute__((ms_abi))
#else
#error "the host interface is defined for x86-64 only"
#endif

struct effect_runtime {
    void* const* vtable;
};

// Handles are single 64-bit values; 0 is the null handle. Passed by value in one register.
struct effect_technique {
    std::uint64_t handle;
};
struct effect_uniform_variable {
    std::uint64_t handle;
};

namespace runtime_slot {
inline constexpr std::size_t find_uniform_variable = 20;
inline constexpr std::size_t set_uniform_value_float = 33;
inline constexpr std::size_t enumerate_techniques = 47;
inline constexpr std::size_t get_technique_state = 55;
inline constexpr std::size_t get_technique_effect_name = 70;
inline constexpr std::size_t count = 71;  // slots the add-on depends on: 0..70
}  // namespace runtime_slot

// The signatures of the five methods as they sit in the table. An MSVC member
// function returns any class type through a hidden pointer passed right after
// `this`, and hands that pointer back.
using EnumerateTechniquesCallback = void(LW_HOST_CALL*)(effect_runtime* runtime, effect_technique technique,
                                                         void* userData);
using FindUniformVariableFn = effect_uniform_variable*(LW_HOST_CALL*)(effect_runtime* self,
                                                                       effect_uniform_variable* result,
                                                                       const char* effectName,
                                                                       const char* uniformName);
using SetUniformValueFloatFn = void(LW_HOST_CALL*)(effect_runtime* self, effect_uniform_variable variable,
                                                   const float* values, std::size_t count,
                                                   std::size_t arrayIndex);
using EnumerateTechniquesFn = void(LW_HOST_CALL*)(effect_runtime* self, const char* effectName,
                                                  EnumerateTechniquesCallback callback, void* userData);
using GetTechniqueStateFn = bool(LW_HOST_CALL*)(effect_runtime* self, effect_technique technique);
using GetTechniqueEffectNameFn = void(LW_HOST_CALL*)(effect_runtime* self, effect_technique technique,
                                                     char* buffer, std::size_t* size);

template <typename Fn>
inline Fn runtimeMethod(effect_runtime* runtime, std::size_t slot) {
    return reinterpret_cast<Fn>(runtime->vtable[slot]);
}

inline effect_uniform_variable find_uniform_variable(effect_runtime* runtime, const char* effectName,
                                                     const char* uniformName) {
    effect_uniform_variable result{0};
    runtimeMethod<FindUniformVariableFn>(runtime, runtime_slot::find_uniform_variable)(runtime, &result,
                                                                                       effectName, uniformName);
    return result;
}

inline void set_uniform_value_float(effect_runtime* runtime, effect_uniform_variable variable, const float* values,
                                    std::size_t count, std::size_t arrayIndex) {
    runtimeMethod<SetUniformValueFloatFn>(runtime, runtime_slot::set_uniform_value_float)(runtime, variable, values,
                                                                                          count, arrayIndex);
}

inline void enumerate_techniques(effect_runtime* runtime, const char* effectName,
                                 EnumerateTechniquesCallback callback, void* userData) {
    runtimeMethod<EnumerateTechniquesFn>(runtime, runtime_slot::enumerate_techniques)(runtime, effectName, callback,
                                                                                      userData);
}

inline bool get_technique_state(effect_runtime* runtime, effect_technique technique) {
    return runtimeMethod<GetTechniqueStateFn>(runtime, runtime_slot::get_technique_state)(runtime, technique);
}

inline void get_technique_effect_name(effect_runtime* runtime, effect_technique technique, char* buffer,
                                      std::size_t* size) {
    runtimeMethod<GetTechniqueEffectNameFn>(runtime, runtime_slot::get_technique_effect_name)(runtime, technique,
                                                                                              buffer, size);
}
