# make       install or find what the build needs, build everything (Release)
#            into build/bin and run the bundled example; without the test
#            packages (a non-root user on a fresh machine) the programs are
#            built without the tests and the test runner, and make says so
# make test  install what the tests need, build a normal and a sanitizer tree, run all tests,
#            then each fuzz target for a few seconds (in build-fuzz, when clang can build them)
# make fuzz  each fuzz target for FUZZTIME seconds (default 60), with a report
JOBS ?= $(shell nproc 2>/dev/null || echo 4)
FUZZTIME ?= 60

.PHONY: all build example test deps build-test build-san fuzz clean

all: example

build:
	@sh tools/deps.sh || echo "make: building the programs without what the missing packages give"
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKSTRICT=OFF
	cmake --build build -j $(JOBS)

example: build
	sh examples/run.sh build/bin

deps:
	sh tools/deps.sh

build-test: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKSTRICT=ON
	cmake --build build -j $(JOBS)

build-san: deps
	cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DKSAN=ON -DKSTRICT=ON
	cmake --build build-san -j $(JOBS)

test: build-test build-san
	cd build && ctest -j $(JOBS) --output-on-failure --timeout 300
	cd build-san && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest -j $(JOBS) --output-on-failure --timeout 600
	JOBS=4 sh bench/fuzz.sh 5

fuzz: deps
	JOBS=4 sh bench/fuzz.sh $(FUZZTIME)

clean:
	rm -rf build build-san build-fuzz
