#include "expert/arbolynexpert.h"
#include "vcl/forms.h"

#include <exception>

bool InitExpert(TIToolServices* AToolServices, TExpertRegisterProc RegisterProc,
                std::int32_t& /*Terminate*/) {
    try {
        ToolServices = AToolServices;
        Application->Handle = ToolServices->GetParentHandle();
        ArbolynExpert = new TArbolynExpert();
        RegisterProc(ArbolynExpert);
    } catch (const std::exception& E) {
        // The host reports start-up failures; the add-in shows nothing itself.
        ToolServices->RaiseException(E.what());
    } catch (...) {
        ToolServices->RaiseException("unknown error");
    }
    return true;
}

// The library's one export, under the name by which hosts find it.
extern "C" __attribute__((visibility("default"))) bool
INITEXPERT0016(TIToolServices* AToolServices, TExpertRegisterProc RegisterProc,
               std::int32_t& Terminate) {
    return InitExpert(AToolServices, RegisterProc, Terminate);
}
