#pragma once
// What the minimal host saw of the add-on's exported identity while the add-on
// was registering and unregistering itself.
#include <cstdint>

struct IdentityHostRecord {
    int registerCalls;
    void* registeredModule;
    std::uint32_t apiVersion;
    const char* namePointer;         // value of NAME when ReShadeRegisterAddon ran
    const char* descriptionPointer;  // value of DESCRIPTION then
    char nameText[64];
    char descriptionText[64];

    int unregisterCalls;
    char nameAtUnregister[64];
    char descriptionAtUnregister[64];
};

#ifdef IDENTITY_HOST_BUILD
#define IDENTITY_HOST_API __declspec(dllexport)
#else
#define IDENTITY_HOST_API __declspec(dllimport)
#endif

extern "C" IDENTITY_HOST_API const IdentityHostRecord* identityHostRecord();
