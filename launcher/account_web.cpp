// The account web API: one HTTPS GET on the maker's web host per action, its XML answer downloaded into a file
// that is deleted once read (it may hold a session token).
#include <utility>

#include "foundation/text.h"
#include "interface/dispatch.h"
#include "interface/interface.h"
#include "launcher/account.h"
#include "launcher/screens.h"
#include "platform/kernel.h"
#include "process/download.h"

void RequestAccountWebAction(const std::string& query, std::function<void(const AccountWebAnswer_t&)> act) {
  ++Interface::detachedThreads;
  DownloadFileAsync(WebHostUrl() + "/index.php" + query, AccountWebAnswerPath,
                    [act = std::move(act)](bool ok, const std::string& path) {
                      if (ok) {
                        InterfaceLocks locks;
                        if (!Interface::IsStopping()) {
                          AccountWebAnswer_t answer = ReadAccountWebAnswer(path);
                          act(answer);
                          std::fill(answer.token.begin(), answer.token.end(), '\0');
                        }
                        DeleteFileW(Utf8ToUtf16(path).c_str());
                      }
                      --Interface::detachedThreads;
                    });
}
