#!/usr/bin/env bash
# check-layers.sh against a small tree of its own: each case plants one
# include or call line in one file and expects the check to fail and name
# that file, or to pass when the line breaks no rule.
#   check_layers_test.sh <check-layers.sh>
set -uo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0

# expectation | file | line
cases=(
  'fails|services/docservice/Open.cpp|#include "core/pdf/pdf_signatures.h"'
  'fails|desktop/logic/app/Settings.cpp|#include "core/ofd/ofd_document.h"'
  'fails|tests/desktop/batch_test.cpp|  #  include "core/document/core_document.h"'
  'passes|services/docservice/Open.cpp|#include "core/include/dllVelinM.h"'
  'passes|viewer/src/viewer.c|#include "core/document/core_document.h"'
  'passes|fuzz/probe.c|#include "core/pdf/pdf_signatures.h"'
  'passes|tests/core/pdf/sign_test.cpp|#include "core/pdf/pdf_signatures.h"'
  'passes|bench/core/render_bench.cpp|#include "core/ofd/ofd_document.h"'
  'fails|platform/files/Files.cpp|#include "wire/Json.h"'
  'fails|keys/tokix/Tokix.cpp|#include "seal/der/CASN.h"'
  'fails|seal/cert/Trust.cpp|#include "core/include/dllVelinM.h"'
  'fails|core/pdf/pdf_sign.c|#include "viewer/include/VelinDLL.h"'
  'fails|services/keys/KeyTable.cpp|#include "desktop/logic/app/Json.h"'
  'passes|seal/keys/Keys.cpp|#include "keys/tokix/Tokix.h"'
  'fails|signing/SigningAdapter.cpp|#include "services/keys/KeyTable.h"'
  'fails|seal/signature/Builder.cpp|#include "signing/SigningAdapter.h"'
  'passes|signing/SigningAdapter.cpp|#include "core/include/signer_params.h"'
  'passes|desktop/logic/gateway/GatewaySigning.cpp|#include "signing/SigningAdapter.h"'
  'passes|desktop/ui/view/View.cpp|#include "services/common/WebServer.h"'
  'fails|viewer/src/host.c|#include <QWidget>'
  'fails|desktop/logic/jobs/Job.cpp|#include <QString>'
  'passes|desktop/ui/view/View.cpp|#include <QWidget>'
  'fails|desktop/logic/app/Frame.cpp|#include "desktop/ui/MainFrame.h"'
  'fails|desktop/logic/text/SignDate.cpp|#include "desktop/logic/settings/SettingsKey.h"'
  'fails|desktop/logic/settings/RecentFiles.cpp|#include "desktop/logic/app/AppIdentity.h"'
  'fails|desktop/logic/app/TempFolder.cpp|#include "desktop/logic/seals/SealList.h"'
  'passes|desktop/logic/app/ShellRegistration.cpp|#include "desktop/logic/settings/SettingsKey.h"'
  'fails|desktop/logic/app/TempFolder.cpp|#include "desktop/logic/document/DocumentFiles.h"'
  'fails|desktop/logic/document/DocumentFiles.cpp|#include "desktop/logic/seals/SealList.h"'
  'passes|desktop/logic/seals/SealShelf.cpp|#include "desktop/logic/document/DocumentFiles.h"'
  'fails|desktop/logic/seals/SealList.cpp|#include "desktop/logic/signatures/Table.h"'
  'fails|desktop/logic/batch/Engine.cpp|#include "desktop/logic/gateway/Session.h"'
  'passes|desktop/logic/gateway/Session.cpp|#include "desktop/logic/batch/Engine.h"'
  'fails|desktop/ui/dialogs/PinDialog.cpp|#include "desktop/ui/shell/MainWindow.h"'
  'fails|desktop/ui/shell/MainWindow.cpp|#include "desktop/ui/view/DocumentView.h"'
  'fails|desktop/ui/shell/MainWindow.h|#include "desktop/logic/gateway/GatewayClientSettings.h"'
  'passes|desktop/ui/gateway/GatewayFrame.h|#include "desktop/logic/gateway/GatewayClientSettings.h"'
  'fails|desktop/ui/view/DocumentView.cpp|#include "desktop/ui/gateway/JobFrame.h"'
  'passes|desktop/ui/gateway/JobFrame.cpp|#include "desktop/ui/view/DocumentView.h"'
  'fails|tests/desktop/ui/view_test.cpp|#include "desktop/ui/MainWindow.h"'
  'fails|desktop/ui/view/View.cpp|#include "desktop/sealtool/SealToolFrame.h"'
  'fails|desktop/sealtool/SealToolFrame.cpp|#include "desktop/ui/gateway/JobFrame.h"'
  'passes|desktop/sealtool/SealToolFrame.cpp|#include "desktop/ui/view/DocumentView.h"'
  'fails|services/sealservice/Main.cpp|#include "services/docservice/Commands.h"'
  'passes|services/docservice/Main.cpp|#include "services/docservice/Commands.h"'
  'passes|services/docservice/Main.cpp|#include "services/common/WebServer.h"'
  'passes|services/docservice/Main.cpp|// #include "services/keyagent/Agent.h" is not an include line'
  'fails|services/docservice/SignCommands.cpp|	const int count = dllVelinMSignList(document.get(), nullptr);'
  'fails|desktop/logic/seals/SealImaging.cpp|    return dllVelinMGenAlphaPNG (png, size, 0xFFFFFF, path) == 0;'
  'passes|coreface/CoreDocument.cpp|	return dllVelinMSignList(session_, nullptr);'
  'passes|tests/desktop/ui/batch_test.cpp|    dllVelinMImageAdd(model.get(), 1, 200, 200, "lost", path);'
  'passes|services/docservice/SignCommands.cpp| * the field dllVelinMSignDo(...) makes is named here'
  'passes|desktop/logic/batch/Signer.cpp|    const velinm_rect rect = session.page_pixels(page, rect, dpi);'
)

for entry in "${cases[@]}"; do
  IFS='|' read -r expected file line <<<"$entry"
  rm -rf "${tree:?}"/*
  mkdir -p "$tree/$(dirname "$file")"
  printf '%s\n' "$line" > "$tree/$file"
  output=$("$check" "$tree" 2>&1)
  status=$?
  if [ "$expected" = fails ] && { [ $status -ne 1 ] || ! grep -q "$file" <<<"$output"; }; then
    echo "expected a failure naming $file for: $line"; echo "$output"; failures=$((failures + 1))
  elif [ "$expected" = passes ] && [ $status -ne 0 ]; then
    echo "expected no failure for $file: $line"; echo "$output"; failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ] && echo "${#cases[@]} cases as expected"
exit $((failures > 0))
