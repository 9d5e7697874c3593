try:
    pass
except A, B:
    pass
except (C, D) as e:
    pass
except E:
    pass
except:
    pass
else:
    pass
finally:
    pass

try:
    pass
except* ValueError:
    pass
except* (TypeError, KeyError) as group:
    pass

try:
    pass
except* A, B:
    pass
