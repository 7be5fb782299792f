"""What the Python load benchmarks read of a process from /proc: a field of its status (kB
figures such as VmRSS) and the CPU seconds it has used."""
import os

TICK = os.sysconf("SC_CLK_TCK")


def proc_status(pid, key):
    with open("/proc/{}/status".format(pid)) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def proc_cpu(pid):
    with open("/proc/{}/stat".format(pid)) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK
