#!/usr/bin/env bash
# The one install step: every Debian package that the build, the programs and the tests need.
# Safe to run again; apt-get skips what is already installed.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config
  # Qt 5.15, with the SVG image reader that draws the viewer's pictures
  qtbase5-dev qtbase5-dev-tools libqt5sql5 libqt5sql5-sqlite libqt5svg5
  # the font the build lays the help documents out with
  fonts-dejavu-core
  # XML schema validation
  libxerces-c-dev
  # time stamps and sample matrices (Boost date_time, uBLAS; header-only)
  libboost-dev
  # BSF recordings stored inside ZIP archives
  libquazip5-dev
  # OSC packets of the Dorirazedud's wire protocol (hub and client library)
  liboscpack-dev
  # TLS 1.3 of the Dorirazedud client library (OpenSSL with its headers)
  libssl-dev
  # database drivers: Firebird embedded (client, engine, headers), MySQL, ODBC
  libqt5sql5-ibase libqt5sql5-mysql libqt5sql5-odbc
  # MariaDB client library headers: insert batches execute their statement through it
  libmariadb-dev
  # the Firebird client, its embedded engine (whose folder the build links into the installation's
  # own Firebird folder) and headers
  libfbclient2 firebird3.0-server-core firebird-dev
  # isql-fb: Firebird's own client, the anchor of the insert benchmark
  firebird3.0-utils
  unixodbc unixodbc-dev
  # database engines the tests start themselves: MariaDB server, ODBC drivers for MariaDB and SQLite
  mariadb-server mariadb-client odbc-mariadb libsqliteodbc
  # sign-in of user management: PAM for the password check, X screen-saver extension headers
  # for the idle time on X displays (libXss itself is loaded at run time when present)
  libpam0g-dev libxss-dev
  # dense matrices of the processing modules' common code (Eigen 3, header-only)
  libeigen3-dev
  # the processing modules' numeric layer (Orlane): FFTs, BLAS and LAPACK
  libfftw3-dev libopenblas-dev liblapacke-dev
  # the inference layer of the deep-learning model runners (OpenCV's dnn module), and the ONNX
  # package that writes the test networks
  libopencv-dnn-dev python3-onnx
  # the seizure network's training (tools/seizure_net) and its check in OpenCV's dnn from Python
  python3-torch python3-opencv
  # the EEG plot of the viewer
  libqwt-qt5-dev
  # the video dock: Qt Multimedia on GStreamer with the decoders of AVI, ASF/WMV and MPEG-4, the
  # X video sinks, and ffmpeg/ffprobe that make and measure the test clips and the demo's video
  qtmultimedia5-dev libqt5multimedia5-plugins libqt5multimediagsttools5
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly
  gstreamer1.0-libav gstreamer1.0-x ffmpeg
  # the viewer on machines without a display, and its screenshot (run.sh, the view tests)
  xvfb x11-apps xauth
  # where the X server has the viewer's windows (xwininfo), for the About window's screen test
  x11-utils
  # run.sh opens the main window's split view through its menu with the pointer
  xdotool
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # PAM against service files of a test folder (pam_wrapper with its pam_matrix module)
  libpam-wrapper
  # independent tools the tests compare against (poppler-utils: the text of the help documents)
  openssl libxml2-utils python3 poppler-utils
  # the trend marker list's clipboard HTML, parsed as a browser would
  python3-lxml
  # EMS marker databases: read through SQLite's library, made by the reader tests with its command-line tool
  sqlite3 libsqlite3-dev
  # neo's Micromed reader, run with Debian's /usr/bin/python3 as the independent reference
  python3-neo python3-numpy
  # the numeric layer's reference results (FFT, convolution, LU, eigenvalues); montage arithmetic
  # against MNE's re-referencing, display filters against scipy.signal designs
  python3-mne python3-scipy
  # fuzzing of the readers: clang with libFuzzer and the sanitizers
  clang libclang-rt-14-dev
  # the picture of the seizure probability and burden that scripts/run.sh saves
  python3-matplotlib
  # the head-model cache read back with Qt's own QDataStream from Python
  python3-pyqt5
  # the standard MRI series read back by independent DICOM readers
  python3-pydicom libgdcm-tools
  # the source-localisation window's views: VTK 9.1 with its Qt widgets, GDCM's VTK reader of the
  # MRI series, and Mesa's software OpenGL for the views on Xvfb
  libvtk9-dev libvtk9-qt-dev libvtkgdcm-dev libgl1-mesa-dri
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
