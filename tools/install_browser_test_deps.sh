#!/usr/bin/env bash
# Installs from Debian's packages what the real-browser test of the web pages
# (tests/browser_test.sh) needs (run as root): Chromium and its WebDriver,
# Selenium for Debian's own /usr/bin/python3, and the DejaVu fonts that the
# pages name first. Installs only what is missing, so it costs nothing on a
# machine that has it all.
set -euo pipefail
exec "$(dirname "$0")/install_missing_packages.sh" install_browser_test_deps \
  chromium chromium-driver python3-selenium fonts-dejavu-core
