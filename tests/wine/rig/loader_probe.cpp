// A DLL that only reports its entry notifications to the executable that loaded it,
// to see what the C runtime's entry wrapper and the loader do around a refused attach.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {
using Record = void (*)(DWORD reason);
using AttachAnswer = BOOL (*)();

template <typename Fn>
Fn fromExecutable(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), name)));
}
}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (Record record = fromExecutable<Record>("rigProbeRecord")) record(reason);
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    AttachAnswer answer = fromExecutable<AttachAnswer>("rigProbeAttachAnswer");
    return answer ? answer() : FALSE;
}
